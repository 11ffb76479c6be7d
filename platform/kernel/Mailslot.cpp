#include "platform/kernel/Mailslot.h"

#include "platform/kernel/Folders.h"
#include "platform/kernel/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kirva::kernel {

std::unique_ptr<Mailslot> Mailslot::Create(const std::wstring& name)
{
    const std::string folder = RuntimeFolder();
    if (folder.empty())
        return nullptr;
    const std::string path = folder + "/mailslot-" + SafeObjectFileName(name);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<Mailslot>(new Mailslot(fd));
}

Mailslot::~Mailslot() { ::close(m_fd); }

}  // namespace kirva::kernel
