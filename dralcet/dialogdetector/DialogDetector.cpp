// KirvaIEDD: writes the dialog records to the mailslot of whoever listens
// (the player or the recorder) and sets the named event after each write.
#include "dralcet/dialogdetector/DialogDetector.h"

#include "platform/kernel/DatagramMailslot.h"
#include "platform/kernel/NamedEvent.h"

#include <memory>

namespace {

// The event is opened when the reader made it; made here otherwise, so that
// reader and writer may start in any order. An open never clears a set that
// the reader has not taken yet.
std::unique_ptr<kirva::kernel::NamedEvent> DialogEvent()
{
    if (auto event = kirva::kernel::NamedEvent::Open(dialogdetector::kDialogEvent))
        return event;
    return kirva::kernel::NamedEvent::CreateAutoReset(dialogdetector::kDialogEvent);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int DetectIEDialog(unsigned handle)
{
    auto event = DialogEvent();
    if (!event)
        return 1;  // nothing is written without the event
    const std::string record = dialogdetector::PlayerRecord(handle);
    if (!kirva::kernel::DatagramMailslot::Write(dialogdetector::kDialogMailslot, record.data(), record.size()))
        return 0;
    event->Set();
    return 1;
}

extern "C" __attribute__((visibility("default"))) int RecorderReportDialogClick(const wchar_t* title, int controlId)
{
    auto event = DialogEvent();
    if (!event)
        return 0;
    const std::string record = dialogdetector::RecorderRecord(title ? title : L"", controlId);
    const bool written =
        kirva::kernel::DatagramMailslot::Write(dialogdetector::kDialogMailslot, record.data(), record.size());
    event->Set();
    return written ? 1 : 0;
}
