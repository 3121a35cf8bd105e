#pragma once
// The server under load as a process of its own: started from the executable in a fresh home
// folder, on a free port and with a fresh database, or a running one on this machine. Its memory
// and open descriptors are read from /proc.
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/data/settings.hpp"
#include "standins/web_form_standin.hpp"

namespace zelvantas::loadgen {

struct ProcessSample {
    std::size_t rss_kib = 0;       // VmRSS
    std::size_t peak_rss_kib = 0;  // VmHWM: the most since the start or the last reset_peak()
    std::size_t descriptors = 0;   // entries of /proc/<pid>/fd
};

// Nothing when the process is gone or not ours to read.
std::optional<ProcessSample> sample_process(pid_t pid);
// Starts the process's peak RSS again from its present RSS; false when that is not allowed.
bool reset_peak(pid_t pid);

class ServerProcess {
public:
    // Starts `executable` -standalone and waits until it answers the probe. A database on
    // PostgreSQL needs ZELVANTAS_TEST_PG. Failure to start throws with the server's output.
    // With `electronic_invoicing` the server seals every invoice with the test certificate and
    // has it stamped by a node service stand-in that accepts every document. With `images_in_rows`
    // it keeps the consumption images in their rows.
    ServerProcess(const std::string& executable, data::Driver driver, bool electronic_invoicing = false,
                  bool images_in_rows = false);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    unsigned short port() const { return port_; }
    pid_t pid() const { return pid_; }
    const data::Settings& database() const;
    // The card gateway stand-in the server posts card sales to.
    testing::WebFormStandIn& card_gateway();
    // The airtime web service stand-in the server posts top-ups to.
    testing::WebFormStandIn& airtime_service();

    // Sends SIGTERM (SIGKILL after 15 seconds) and tells how the process ended, e.g. "exit
    // code 0" or "killed by signal 11"; `clean` is an exit code 0 after SIGTERM.
    struct Ending {
        bool clean = false;
        std::string text;
    };
    Ending stop();

private:
    struct Folders;
    std::unique_ptr<Folders> folders_;
    unsigned short port_ = 0;
    pid_t pid_ = 0;
};

// Raises this process's soft limit of open descriptors to the hard limit (the overload check holds
// thousands of sockets). A server started afterwards still gets the limit this process was given.
void raise_descriptor_limit();

// Waits up to `seconds` for the probe at host:port to answer; true when it did.
bool wait_for_probe(const std::string& host, unsigned short port, int seconds);

}  // namespace zelvantas::loadgen
