// Starts Chromium for the player and the recorder, with the DevTools protocol
// on a pipe (fds 3 and 4 of the browser) instead of a network port, so no other
// local program can drive it. Each browser gets a fresh profile folder that is
// removed when the object goes.
#pragma once

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace dralcet::browser {

struct LaunchOptions
{
    // Empty: KIRVA_CHROMIUM when set, else /usr/bin/chromium.
    std::string binary;
    // A visible run gets a window when a display is set; otherwise headless.
    bool visible = false;
    std::vector<std::string> extraArguments;
};

class ChromiumProcess
{
public:
    // Null with `error` set when the browser could not be started.
    static std::unique_ptr<ChromiumProcess> Launch(const LaunchOptions& options, std::string& error);
    // The arguments after the program name, as Launch passes them.
    static std::vector<std::string> Arguments(const LaunchOptions& options, const std::string& profileFolder);
    static std::string BinaryFor(const LaunchOptions& options);

    ~ChromiumProcess();
    ChromiumProcess(const ChromiumProcess&) = delete;
    ChromiumProcess& operator=(const ChromiumProcess&) = delete;

    pid_t pid() const { return m_pid; }
    // Our end of the DevTools pipe (reads and writes); owned by this object
    // until TakeChannel hands it over.
    int channel() const { return m_channel; }
    int TakeChannel();
    const std::string& profileFolder() const { return m_profile; }
    // True once the process ended (it is reaped then).
    bool Exited();
    // Closes the channel, waits a little for the browser to quit and kills it
    // when it does not; then removes the profile folder.
    void Terminate();

private:
    ChromiumProcess() = default;
    pid_t m_pid = -1;
    int m_channel = -1;
    std::string m_profile;
    bool m_reaped = false;
};

}  // namespace dralcet::browser
