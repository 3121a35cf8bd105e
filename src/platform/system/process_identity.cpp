#include "platform/system/process_identity.hpp"

#include <unistd.h>

#include <array>
#include <fstream>
#include <iterator>
#include <sstream>

namespace zelvantas::process_identity {

namespace {

std::string host_name() {
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0) return "?";
    return name.data();
}

// The machine's boot, a new random id at each start of the machine.
std::string boot_id() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    in >> id;
    return id.empty() ? "?" : id;
}

// When process `pid` started, in clock ticks since the machine booted (the 22nd field of
// /proc/<pid>/stat); empty when no such process runs.
std::string start_of(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command's name, in parentheses, may hold spaces: the fields are counted after it.
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) return {};
    std::istringstream fields(stat.substr(name_end + 1));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i == 22) return field;
    }
    return {};
}

struct Identity {
    std::string host, boot, pid, start;
};

Identity parse(std::string_view process) {
    std::istringstream in{std::string(process)};
    Identity identity;
    in >> identity.host >> identity.boot >> identity.pid >> identity.start;
    return identity;
}

// The host and the boot, the same for every process of the machine.
const std::string& this_machine() {
    static const std::string machine = host_name() + ' ' + boot_id();
    return machine;
}

}  // namespace

std::string this_process() {
    // Not kept: a process made by fork is another process.
    const std::string pid = std::to_string(::getpid());
    return this_machine() + ' ' + pid + ' ' + start_of(pid);
}

bool may_be_running(std::string_view process) {
    const Identity self = parse(this_machine());
    const Identity other = parse(process);
    if (other.start.empty() || other.pid.find_first_not_of("0123456789") != std::string::npos) return false;
    if (other.host != self.host) return true;
    if (other.boot != self.boot) return false;  // the machine has started again since
    return start_of(other.pid) == other.start;
}

}  // namespace zelvantas::process_identity
