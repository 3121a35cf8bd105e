/*
 * Serialises an audit record to bytes and gives the SHA-1 of bytes as hex text, so that a stored
 * image can be compared with the digest kept beside it.
 */
#include "operations/consumption_maintenance/audit_image.hpp"

#include <openssl/evp.h>

#include "platform/remoting/message_writer.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::operations::consumption_maintenance {

std::string encode_audit_image(const LibraryZelvantas::TAuditoriaConsumo& image) {
    // A body with two empty names, written uncompressed: the image is what follows the header
    // and the names.
    remoting::MessageWriter writer("", "");
    writer.write_ansi_string(kAuditImageClass);
    writer.write_record(image);
    const std::string message =
        std::move(writer).finish(remoting::Guid{}, remoting::MessageOptions{.use_compression = false});
    // An empty name is only its 32-bit length, so the two take 8 bytes after the header; cutting
    // fewer or more would shift the class name that must open the image.
    constexpr std::size_t kEmptyNames = 2 * sizeof(std::uint32_t);
    return message.substr(remoting::kHeaderSize + kEmptyNames);
}

std::string sha1_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha1(), nullptr) != 1)
        throw Error("EOpenSSL", "Digest error.");
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        // High half first, so the byte 0xAF becomes "AF" and the 20 bytes of a SHA-1 give 40
        // digits.
        hex.push_back(digits[digest[i] >> 4]);
        hex.push_back(digits[digest[i] & 0xF]);
    }
    return hex;
}

}  // namespace zelvantas::operations::consumption_maintenance
