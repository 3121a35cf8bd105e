#include "operations/mobile/consumption_images.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <optional>
#include <random>

#include "operations/mobile/jpeg_image.hpp"
#include "platform/system/error.hpp"
#include "platform/system/low_priority.hpp"
#include "platform/system/ole_date.hpp"
#include "runtime/failure_log.hpp"
#include "schema_names.hpp"

namespace zelvantas::operations::mobile {

namespace datasets = data::datasets;
namespace commands = data::commands;
namespace fs = std::filesystem;
using namespace LibraryZelvantas;

namespace {

constexpr std::int32_t kFirma = 1, kFoto = 2;
constexpr int kFotosPorConsumo = 6;

constexpr const char* kSinConsumo = "ERROR: NUMERO DE AUTORIZACION NO ENCONTRADO";
constexpr const char* kFirmaRegistrada = "ERROR: FIRMA ELECTRONICA PREVIAMENTE REGISTRADA";
constexpr const char* kLimiteFotos = "ERROR: SE ALCANZO NUMERO ";
constexpr const char* kDemasiadasImagenes = "Too many images at once, try again later";

void refuse(Z_App_TAuth& auth, std::int32_t code, std::string message) {
    auth.Accepted = false;
    auth.Codigo = code;
    auth.Mensaje = std::move(message);
}

int count_images(CallContext& context, std::int32_t AutorizacionID, std::int32_t Tipo) {
    auto contador = context.dataset(datasets::BuscaFirmaElectronicaImagenes);
    contador.param("AutorizacionID", AutorizacionID).param("Tipo", Tipo).open();
    return contador.as_integer("Contador");
}

// The refusal of one more image of kind `Opcion`, or 0.
std::int32_t limit_reached(CallContext& context, std::int32_t AutorizacionID, std::int32_t Opcion) {
    if (Opcion == kFirma && count_images(context, AutorizacionID, kFirma) > 0) return 2;
    if (Opcion == kFoto && count_images(context, AutorizacionID, kFoto) >= kFotosPorConsumo) return 3;
    return 0;
}

// The message of refusal `code` (1 to 4, 4 only for a busy server).
std::string message_of(std::int32_t code) {
    switch (code) {
        case 1: return kSinConsumo;
        case 2: return kFirmaRegistrada;
        case 3: return kLimiteFotos;
        default: return kDemasiadasImagenes;
    }
}

struct Consumption {
    std::int32_t EstacionID = 0, SecuenciaVenta = 0, ClienteID = 0, VehiculoID = 0;
};

std::optional<Consumption> first_consumption(CallContext& context, std::int32_t AutorizacionID) {
    auto consumo = context.dataset(datasets::BuscaConsumoXAuthCode);
    consumo.param("AutorizacionID", AutorizacionID).open();
    if (consumo.eof()) return std::nullopt;
    return Consumption{consumo.as_integer("EstacionID"), consumo.as_integer("SecuenciaVenta"),
                       consumo.as_integer("ClienteID"), consumo.as_integer("VehiculoID")};
}

// Creates each missing level of `folder`; a level that exists as something else than a folder fails.
void create_levels(const fs::path& folder) {
    fs::path level;
    for (const fs::path& part : folder) {
        level /= part;
        std::error_code error;
        if (fs::is_directory(level, error)) continue;
        if (!fs::create_directory(level, error) && !fs::is_directory(level))
            throw Error("EInOutError", "Cannot create the folder of the image",
                        "Cannot create the folder " + level.string() + ": " +
                            (error ? error.message() : std::string("a file has its name")));
    }
}

// A file written to its final name and removed again unless kept.
class StoredFile {
public:
    StoredFile() = default;
    StoredFile(const StoredFile&) = delete;
    StoredFile& operator=(const StoredFile&) = delete;
    ~StoredFile() {
        if (!path_.empty() && !kept_) ::unlink(path_.c_str());
    }
    void set(std::string path) { path_ = std::move(path); }
    void keep() { kept_ = true; }

private:
    std::string path_;
    bool kept_ = false;
};

// The app is told that the file could not be written; where and why are for the server's log.
[[noreturn]] void fail_file(const std::string& path, int error) {
    throw Error("EInOutError", "Cannot write the image file",
                "Cannot write the image file " + path + ": " + std::strerror(error));
}

// Writes `bytes` under a temporary name in `folder`, on the disk when it returns. Synced here, out
// of the database's lock, the bytes are not left for the file system to write out when the next
// commit syncs the database's log.
std::string write_temporary(const fs::path& folder, std::string_view bytes) {
    std::random_device random;
    const std::string path = (folder / fmt::format(".Foto_{:08x}{:08x}.tmp", random(), random())).string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) fail_file(path, errno);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(path.c_str());
            fail_file(path, error);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fdatasync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(path.c_str());
        fail_file(path, error);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(path.c_str());
        fail_file(path, error);
    }
    return path;
}

// Puts the names made in `folder` on the disk.
void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int error = fd < 0 ? errno : ::fsync(fd) == 0 ? 0 : errno;
    if (fd >= 0) ::close(fd);
    if (error != 0) fail_file(folder.string(), error);
}

// The stored image: the file (when the setting keeps files) and the row, in one transaction.
// Answers a refusal code found under the lock (or 4 when the image's turn to be written in its row
// did not come), or 0. The file's bytes go to a temporary name in
// the images' top folder before the transaction, so that the database's writer is not held while
// they are written; under the lock the file only gets its name (a hard link, same file system),
// and the name is on the disk before the row is committed.
std::int32_t store_image(CallContext& context, std::int32_t AutorizacionID, std::int32_t Opcion,
                         const std::string& bytes) {
    const std::int32_t setting = context.settings().ConfiguracionGuardaImagenConsumo;
    const bool as_file = setting == 1 || setting == 3;
    const bool in_row = setting == 2 || setting == 3;
    const std::string& working = context.environment().working_folder;
    const fs::path top = working.empty() ? fs::path("Imagenes") : fs::path(working) / "Imagenes";
    StoredFile temporary_file;
    std::string temporary;
    if (as_file) {
        create_levels(top);
        temporary = write_temporary(top, bytes);
        temporary_file.set(temporary);
    }

    // The row's copy of the image is made here, not under the writer, which moves it into the insert.
    data::Bytes image{in_row ? bytes : std::string()};
    // An image in its row is written one at a time (ServerEnvironment::images_in_rows), waited
    // for with no connection held.
    std::optional<runtime::WorkPlaces::Place> place;
    if (in_row) {
        place.emplace(context.environment().images_in_rows->take());
        if (!*place) return 4;
    }
    runtime::Transaction transaction(context);
    context.dataset(datasets::BloqueaConsumoXAuthCode).param("AutorizacionID", AutorizacionID).open();
    if (const std::int32_t code = limit_reached(context, AutorizacionID, Opcion)) return code;
    const std::optional<Consumption> consumo = first_consumption(context, AutorizacionID);
    if (!consumo) return 1;

    const CivilTime now = context.now();
    const std::string dia = fmt::format("{:02}{:02}{:04}", now.day, now.month, now.year);
    const std::string hora =
        fmt::format("{:02}{:02}{:02}{:03}", now.hour, now.minute, now.second, now.millisecond);
    const std::string estacion = std::to_string(consumo->EstacionID);
    const std::string secuencia = std::to_string(consumo->SecuenciaVenta);
    const fs::path folder = top / dia / estacion / secuencia;
    create_levels(folder);

    StoredFile file;

    std::string Ruta;
    for (int suffix = 0;; ++suffix) {
        const std::string name = "Foto_" + hora + (suffix == 0 ? "" : "_" + std::to_string(suffix)) + ".jpeg";
        const std::string ruta = "Imagenes\\" + dia + "\\" + estacion + "\\" + secuencia + "\\" + name;
        auto taken = context.dataset(datasets::BuscaRutaImagen);
        taken.param("Ruta", ruta).open();
        if (taken.as_integer("Contador") > 0) continue;
        const std::string path = (folder / name).string();
        if (as_file) {
            // A hard link never replaces an existing file: a name taken meanwhile fails with EEXIST.
            if (::link(temporary.c_str(), path.c_str()) != 0) {
                if (errno == EEXIST) continue;
                fail_file(path, errno);
            }
            file.set(path);
        } else if (fs::exists(path)) {
            continue;
        }
        Ruta = ruta;
        break;
    }

    context.command(commands::Insert_GuardaFirmaElectronica)
        .param("Tipo", Opcion)
        .param("AutorizacionID", AutorizacionID)
        .param("Imagen", std::move(image))
        .param("ClienteID", consumo->ClienteID)
        .param("VehiculoID", consumo->VehiculoID)
        .param("Ruta", Ruta)
        .execute();
    if (as_file) sync_folder(folder);
    transaction.commit();
    file.keep();
    return 0;
}

}  // namespace

Z_App_TRespuestaGenerica GuardaImagenConsumo(CallContext& context, std::int32_t AutorizacionID, std::int32_t Opcion,
                                             const std::string& Imagen) {
    Z_App_TRespuestaGenerica answer;
    answer.Auth->Codigo = 0;
    {
        auto consumos = context.dataset(datasets::BuscaFirmaElectronica);
        consumos.param("AutorizacionID", AutorizacionID).open();
        if (consumos.as_integer("Contador") == 0) {
            refuse(*answer.Auth, 1, kSinConsumo);
            return answer;
        }
    }
    if (const std::int32_t code = limit_reached(context, AutorizacionID, Opcion)) {
        refuse(*answer.Auth, code, message_of(code));
        return answer;
    }
    if (Opcion != kFirma && Opcion != kFoto) {
        refuse(*answer.Auth, 4, fmt::format("Opcion {} is neither 1 (signature) nor 2 (photo)", Opcion));
        return answer;
    }
    // Decoding and checking the image take a core for a while: the pooled connection goes back
    // meanwhile, and is taken again only to store the image; only so many images are decoded at
    // once (WorkPlaces), and at a low priority, so that the short calls go first.
    context.release_connection();
    try {
        std::string bytes;
        {
            const runtime::WorkPlaces::Place place =
                context.environment().image_checks->take(context.client_address());
            if (!place) {
                refuse(*answer.Auth, 4, message_of(4));
                return answer;
            }
            const auto most_bytes = static_cast<std::size_t>(std::max(0, context.settings().TamanoMaximoImagenConsumo));
            const auto most_pixels = static_cast<std::uint64_t>(std::max(0, context.settings().PixelesMaximoImagenConsumo));
            bytes = at_low_priority([&] {
                std::string decoded = decode_image_base64(Imagen);
                check_jpeg(decoded, most_bytes, most_pixels);
                return decoded;
            });
        }
        if (const std::int32_t code = store_image(context, AutorizacionID, Opcion, bytes)) {
            refuse(*answer.Auth, code, message_of(code));
            return answer;
        }
    } catch (const std::exception& e) {
        refuse(*answer.Auth, 4, runtime::caller_text(context, "GuardaImagenConsumo", e));
        return answer;
    }
    answer.Auth->Accepted = true;
    return answer;
}

}  // namespace zelvantas::operations::mobile
