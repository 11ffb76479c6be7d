// A response whose body never ends, for tests of what a client does with
// one that streams or trickles.
#pragma once

#include "testing/HttpTestServer.h"

namespace kirva::testing {

// A 200 page whose body is `piece` again and again, one piece each `delay`,
// until the client goes (with a declared length: one it never reaches).
inline HttpResponse EndlessResponse(HttpResponse::Framing framing, std::string piece, std::chrono::milliseconds delay,
                                    std::optional<std::size_t> declaredLength = std::nullopt)
{
    HttpResponse r = HttpResponse::text(200, std::move(piece));
    r.framing = framing;
    r.declaredLength = declaredLength;
    r.pieceDelay = delay;
    r.endless = true;
    return r;
}

}  // namespace kirva::testing
