/*
 * Issues certificates through a small configuration for `openssl ca`, in which each certificate is
 * signed with its own key. CertificateMaker writes the configuration once, and make() then runs
 * request, signing and DER conversion in that order, each step reading the files of the one
 * before. The configuration, index and serial files have fixed names in the folder, so calls of
 * make() on the same folder must not overlap. made_certificate() puts a cache for the whole
 * process in front of one maker.
 */
#pragma once
// Self-signed certificates made with the openssl tool for the cases the shared test certificates
// do not cover: chosen validity, key usage, extended key usage and serial number.
#include <fstream>
#include <map>
#include <string>

#include "support/shell.hpp"
#include "support/temp_folder.hpp"

namespace zelvantas::testing {

struct CertificateRequest {
    // Also becomes the common name and goes into the shell command unquoted, so it must hold no
    // spaces or shell characters.
    std::string name;                // base of the file names
    std::string extensions = "csd";  // a section of the configuration below
    // Year, month, day, hour, minute, second in UTC: 20200101000000Z is midnight on 1 January
    // 2020.
    std::string start = "20200101000000Z";
    std::string end = "20991231000000Z";
    // Written as it is to the serial file, where openssl expects an even number of hex digits.
    std::string serial_hex = "01";
    int key_bits = 2048;
};

// Files of a made certificate.
struct MadeCertificate {
    std::string pem;      // certificate, PEM
    std::string der;      // certificate, DER
    std::string key_pem;  // private key, unencrypted PEM
};

class CertificateMaker {
public:
    // The folder must already exist, since opening a file for writing does not create directories.
    explicit CertificateMaker(std::string folder) : folder_(std::move(folder)) {
        write(config(), R"([ req ]
distinguished_name = dn
prompt = no
[ dn ]
CN = Test
[ ca ]
default_ca = test_ca
[ test_ca ]
database = )" + file("index.txt") +
                            R"(
new_certs_dir = )" + folder_ +
                            R"(
serial = )" + file("serial") +
                            R"(
default_md = sha256
policy = any_name
unique_subject = no
copy_extensions = none
[ any_name ]
commonName = supplied
# digitalSignature + nonRepudiation, no extended key usage: a seal certificate
[ csd ]
keyUsage = critical, digitalSignature, nonRepudiation
# digitalSignature + nonRepudiation + dataEncipherment + keyAgreement (0xD8) and client authentication
[ fiel ]
keyUsage = critical, digitalSignature, nonRepudiation, dataEncipherment, keyAgreement
extendedKeyUsage = emailProtection, clientAuth
# digitalSignature + nonRepudiation + keyEncipherment + keyAgreement (0xE8) and client authentication
[ fiel_e8 ]
keyUsage = digitalSignature, nonRepudiation, keyEncipherment, keyAgreement
extendedKeyUsage = clientAuth
[ fiel_usage_only ]
keyUsage = digitalSignature, nonRepudiation, dataEncipherment, keyAgreement
[ csd_with_client_auth ]
keyUsage = digitalSignature, nonRepudiation
extendedKeyUsage = clientAuth
[ no_usage ]
subjectKeyIdentifier = hash
[ odd_purposes ]
extendedKeyUsage = 1.2.3.4.5, codeSigning
)");
    }

    MadeCertificate make(const CertificateRequest& request) const {
        const std::string base = file(request.name);
        MadeCertificate made{base + ".pem", base + ".cer", base + ".key.pem"};
        // Index and serial start afresh for each certificate: openssl records every serial it
        // issues, refuses one already in the index and advances the serial file. With the reset,
        // two requests can both use serial 01.
        write(file("index.txt"), "");
        write(file("serial"), request.serial_hex + "\n");
        checked_output("openssl req -new -config " + shell_word(config()) +
                       " -newkey rsa:" + std::to_string(request.key_bits) + " -nodes -keyout " +
                       shell_word(made.key_pem) + " -subj /CN=" + request.name + " -out " +
                       shell_word(base + ".csr"));
        // `openssl ca` takes explicit start and end dates, so expired or not yet valid
        // certificates can be made. The extensions come only from the named section, as the
        // configuration copies none from the request.
        checked_output("openssl ca -batch -notext -selfsign -config " + shell_word(config()) +
                       " -keyfile " + shell_word(made.key_pem) + " -in " +
                       shell_word(base + ".csr") + " -out " + shell_word(made.pem) +
                       " -startdate " + request.start + " -enddate " + request.end +
                       " -extensions " + request.extensions);
        checked_output("openssl x509 -in " + shell_word(made.pem) + " -outform DER -out " +
                       shell_word(made.der));
        return made;
    }

    std::string file(const std::string& name) const { return folder_ + "/" + name; }

private:
    std::string config() const { return file("openssl.cnf"); }

    static void write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    std::string folder_;
};

// A certificate made once per test process and kept by name (key generation takes a moment).
inline const MadeCertificate& made_certificate(const CertificateRequest& request) {
    static TempFolder folder;
    static CertificateMaker maker(folder.path());
    static std::map<std::string, MadeCertificate> made;
    // Only the name is the key: a later request with the same name but other dates, usage or
    // serial gets the first certificate back, so each variant needs a name of its own. The
    // returned reference stays valid because map insertions do not move existing entries. If
    // make() throws, nothing is stored and the next call tries again.
    auto found = made.find(request.name);
    if (found == made.end()) found = made.emplace(request.name, maker.make(request)).first;
    return found->second;
}

}  // namespace zelvantas::testing
