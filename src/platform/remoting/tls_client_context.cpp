#include "platform/remoting/tls_client_context.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include <openssl/x509.h>

#include "platform/system/mutex.hpp"

namespace zelvantas::remoting {
namespace {

namespace ssl = boost::asio::ssl;

// The server names a handful of sources (the system's store, the bank bridge's and the gateways'
// files); a file that keeps changing replaces its own entry.
constexpr std::size_t kKeptSources = 8;

// What a certificate file is on disk: replacing it (a new file renamed over it) changes its
// identity, rewriting it its times and mostly its size.
struct FileState {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;

    bool operator==(const FileState&) const = default;
};

std::optional<FileState> state_of(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    const auto nanoseconds = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; };
    return FileState{status.st_dev, status.st_ino, status.st_size, nanoseconds(status.st_mtim),
                     nanoseconds(status.st_ctim)};
}

// The file OpenSSL reads the system's store from (its directory of hashed certificates is read
// as certificates are looked up, so it needs no watching).
std::string default_certificate_file() {
    const char* chosen = std::getenv(X509_get_default_cert_file_env());
    return chosen != nullptr ? chosen : X509_get_default_cert_file();
}

std::shared_ptr<ssl::context> make_context(const std::string& ca_file, boost::system::error_code& failure) {
    auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
    context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                         ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    if (ca_file.empty()) context->set_default_verify_paths(failure);
    else context->load_verify_file(ca_file, failure);
    if (failure) return nullptr;
    context->set_verify_mode(ssl::verify_peer);
    return context;
}

struct KeptContext {
    std::string ca_file;
    std::optional<FileState> state;  // of the system's default file, which may not exist
    std::shared_ptr<ssl::context> context;
};

struct KeptContexts {
    Mutex mutex;
    std::vector<KeptContext> entries GUARDED_BY(mutex);  // the most recently used first
};

KeptContexts& kept_contexts() {
    static KeptContexts instance;
    return instance;
}

}  // namespace

std::shared_ptr<ssl::context> tls_client_context(const std::string& ca_file, boost::system::error_code& failure) {
    const std::optional<FileState> state = state_of(ca_file.empty() ? default_certificate_file() : ca_file);
    // A named file that is not there is not kept: loading it fails, or it appeared since.
    const bool keepable = state || ca_file.empty();
    KeptContexts& kept = kept_contexts();
    if (keepable) {
        MutexLock lock(kept.mutex);
        const auto found = std::find_if(kept.entries.begin(), kept.entries.end(), [&](const KeptContext& entry) {
            return entry.ca_file == ca_file && entry.state == state;
        });
        if (found != kept.entries.end()) {
            std::rotate(kept.entries.begin(), found, found + 1);
            return kept.entries.front().context;
        }
    }
    // Made outside the lock: loading a file parses every certificate in it, and requests naming
    // other sources need not wait for that.
    std::shared_ptr<ssl::context> context = make_context(ca_file, failure);
    if (!context || !keepable) return context;
    MutexLock lock(kept.mutex);
    std::erase_if(kept.entries, [&](const KeptContext& entry) { return entry.ca_file == ca_file; });
    kept.entries.insert(kept.entries.begin(), KeptContext{ca_file, state, context});
    if (kept.entries.size() > kKeptSources) kept.entries.pop_back();
    return context;
}

}  // namespace zelvantas::remoting
