// KirvaScriptTask, the script player's local server.
#include "dralcet/player/PlayerServer.h"

int main(int argc, char** argv) { return dralcet::PlayerServerMain(argc, argv); }
