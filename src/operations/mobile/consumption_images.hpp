#pragma once
// Signatures and photos of recorded consumptions, sent by the mobile app as Base64 text of a
// JPEG image and kept per the ConfiguracionGuardaImagenConsumo setting: 1 as a file, 2 in the
// ConsumoImagen row, 3 both, any other value neither. The row is always written, with the file's
// path in Ruta in the form the readers on Windows use:
//   Imagenes\ddmmyyyy\<EstacionID>\<SecuenciaVenta>\Foto_hhmmsszzz.jpeg
// (the day and time of the upload; on disk the same levels under the working folder). A name
// already taken gets "_1", "_2"... before ".jpeg": nothing is ever overwritten.
//
// One signature and at most six photos per authorisation number: the count is checked, and the
// row inserted, under a lock of the consumption's rows, and the file and the row are written in
// one transaction (the file under a temporary name first, then moved to its own): an image is
// stored whole or not at all.
#include <cstdint>
#include <string>

#include "LibraryZelvantas_types.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::operations::mobile {

using runtime::CallContext;

// Codes 1 (no consumption with that authorisation number), 2 (a signature is already stored),
// 3 (six photos are already stored), 4 (anything else: an Opcion other than 1 or 2, an image that
// is empty, not Base64, not a whole JPEG image, larger than TamanoMaximoImagenConsumo bytes or
// PixelesMaximoImagenConsumo pixels, or a failure while storing it), with nothing stored.
LibraryZelvantas::Z_App_TRespuestaGenerica GuardaImagenConsumo(CallContext& context, std::int32_t AutorizacionID,
                                                               std::int32_t Opcion, const std::string& Imagen);

}  // namespace zelvantas::operations::mobile
