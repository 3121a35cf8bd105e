#pragma once
// A loopback HTTPS stand-in of a web service that takes forms: a certificate of its own for
// 127.0.0.1 (made with the openssl tool in `folder`), one connection at a time, every form kept,
// each answered with the same reply (status, headers and body). Started on construction.
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "standins/web_form_standin.hpp"

namespace zelvantas::testing {

class TlsFormStandIn {
public:
    TlsFormStandIn(const std::string& folder, WebFormReply reply);
    ~TlsFormStandIn();
    TlsFormStandIn(const TlsFormStandIn&) = delete;
    TlsFormStandIn& operator=(const TlsFormStandIn&) = delete;

    // False when the certificate could not be made (no openssl tool).
    bool available() const { return available_; }
    // "https://127.0.0.1:<port>".
    std::string address() const;
    // The PEM file of the stand-in's (self-signed) certificate: what CertificadosCA names.
    const std::string& certificate_file() const { return certificate_; }
    std::vector<std::string> bodies() const;

private:
    struct Impl;
    std::string certificate_;
    std::string key_;
    bool available_ = false;
    WebFormReply reply_;
    mutable std::mutex mutex_;
    std::vector<std::string> bodies_;
    std::unique_ptr<Impl> impl_;
    std::thread thread_;
};

}  // namespace zelvantas::testing
