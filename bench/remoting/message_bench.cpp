// Throughput of writing and reading a response that carries 1,000 consumption records, beside a
// plain memcpy of as many bytes in the same run ("vs_memcpy" is the codec's share of memcpy's speed).
#include <chrono>
#include <cstring>

#include <benchmark/benchmark.h>

#include "BenchConsumo_types.hpp"
#include "platform/remoting/message_reader.hpp"
#include "platform/remoting/message_writer.hpp"

namespace {

using namespace zelvantas::LibraryBench;
using namespace zelvantas::remoting;
using Clock = std::chrono::steady_clock;

// One identifier for the whole run, passed to finish() for the messages of all the benchmarks.
const Guid kClient = Guid::generate();

// Builds the same 1,000 records on each call, since the values depend only on the index. That lets
// a plain and a compressed run be compared on equal content.
Nested<AConsumoBench> consumptions() {
    Nested<AConsumoBench> list{AConsumoBench{}};
    for (int i = 0; i < 1000; ++i) {
        TConsumoBench c;
        c.ConsumoID = 100000 + i;
        c.Importe = 512.37 + i;
        // There are 1,440 minutes in a day, so records are one minute apart; record 720 falls half
        // a day after the first, at 45001.0.
        c.Fecha = 45000.5 + i / 1440.0;
        // The middle part stays eight digits long for all 1,000 records, keeping the number at 16
        // digits: record 7 gives 5062100000070001.
        c.Tarjeta = "5062" + std::to_string(10000000 + i) + "0001";
        c.Autorizado = i % 2 == 0;
        c.EstacionID = 4021;
        c.Litros = 23.456;
        c.FechaCaptura = c.Fecha;
        c.Placas = "ABC-" + std::to_string(1000 + i % 9000);
        c.Producto = "Magna";
        c.NombreCliente = "Transportes Peñoles del Norte, S.A. de C.V.";
        c.Serie = "A";
        c.Observaciones = "Carga normal en bomba " + std::to_string(i % 12);
        c.Usuario = "OPERADOR";
        c.Referencia = std::to_string(900000 + i);
        c.Precio = 21.89;
        c.IVA = 0.16;
        c.Folio = i;
        list->push_back(std::move(c));
    }
    return list;
}

std::string write_message(const Nested<AConsumoBench>& list, const MessageOptions& options) {
    MessageWriter w("ServiceZelvantas", "ConsumosResponse");
    wire::List<AConsumoBench>::write(w, list);
    // finish() is called on an rvalue, so the writer is spent here and a new one is made for the
    // next message.
    return std::move(w).finish(kClient, options);
}

// Bytes per second of memcpy over buffers of `size` bytes.
double memcpy_rate(std::size_t size) {
    std::string from(size, 'x'), to(size, '\0');
    std::size_t copied = 0;
    const auto start = Clock::now();
    auto elapsed = Clock::duration{};
    // elapsed starts at zero, so at least one batch runs. Sixteen copies between clock readings
    // keep the clock's own cost small in the rate.
    while (elapsed < std::chrono::milliseconds(50)) {
        for (int i = 0; i < 16; ++i) {
            std::memcpy(to.data(), from.data(), size);
            // These two calls make the compiler treat the copied bytes as used; otherwise it could
            // drop the memcpy and the rate would mean nothing.
            benchmark::DoNotOptimize(to.data());
            benchmark::ClobberMemory();
            copied += size;
        }
        elapsed = Clock::now() - start;
    }
    return copied / std::chrono::duration<double>(elapsed).count();
}

// Callers stop their clock before calling this, so the memcpy measurement is not part of elapsed.
// For example, 1,000,000 bytes over 500 iterations in 2 s is 250 MB/s; beside a memcpy of 10,000
// MB/s, vs_memcpy is 0.025.
void report(benchmark::State& state, std::size_t bytes, Clock::duration elapsed) {
    const double rate = double(bytes) * double(state.iterations()) / std::chrono::duration<double>(elapsed).count();
    const double copy = memcpy_rate(bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    state.counters["message_bytes"] = double(bytes);
    state.counters["MB_per_s"] = rate / 1e6;
    state.counters["memcpy_MB_per_s"] = copy / 1e6;
    state.counters["vs_memcpy"] = rate / copy;
}

// Bytes counted are those of the uncompressed message in every case.
void BM_Write(benchmark::State& state, bool compressed) {
    register_types();
    const auto list = consumptions();
    const MessageOptions options{compressed, 4096, 32 << 20};
    // Measured on an uncompressed message even when the loop compresses, so the plain and
    // compressed rates share one base and can be compared.
    const std::size_t bytes = write_message(list, MessageOptions{false, 4096, 32 << 20}).size();
    const auto start = Clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(write_message(list, options));
    report(state, bytes, Clock::now() - start);
}

void BM_Read(benchmark::State& state, bool compressed) {
    register_types();
    const auto list = consumptions();
    // The message is encoded once, outside the timed loop; an iteration makes a new reader over
    // it, so only decoding is measured.
    const std::string message = write_message(list, MessageOptions{compressed, 4096, 32 << 20});
    const std::size_t bytes = write_message(list, MessageOptions{false, 4096, 32 << 20}).size();
    const auto start = Clock::now();
    for (auto _ : state) {
        MessageReader reader(message);
        auto read = wire::List<AConsumoBench>::read(reader);
        // Checks the result as well as timing it, so a decoder that loses records is reported as
        // an error rather than as a fast one.
        if (read->size() != 1000) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(read);
    }
    report(state, bytes, Clock::now() - start);
}

// A photo upload: one text argument of 1.7 MB of base64 (a 1.3 MB JPEG), as the mobile app sends
// it. Random base64 compresses about as little as a real photo's.
void BM_ReadPhoto(benchmark::State& state, bool compressed) {
    constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text(1700 * 1024, '\0');
    std::uint32_t seed = 12345;
    // The seed wraps at 32 bits and its top six bits give an index from 0 to 63, matching the 64
    // characters. The fixed start makes the text the same in each run: the first step gives
    // 3554416254, index 52, the character '0'.
    for (char& c : text) c = kAlphabet[(seed = seed * 1103515245u + 12345u) >> 26];
    MessageWriter w("ServiceZelvantasAppMobile", "GuardaImagenConsumo");
    w.write_ansi_string(text);
    const std::string message = std::move(w).finish(kClient, MessageOptions{compressed, 4096, 32 << 20});
    const auto start = Clock::now();
    for (auto _ : state) {
        MessageReader reader(message);
        const std::string read = reader.read_ansi_string();
        if (read.size() != text.size()) state.SkipWithError("wrong size");
        benchmark::DoNotOptimize(read.data());
    }
    // Counts the text's 1,740,800 bytes, not the message around it, so both variants divide the
    // same amount by their time.
    report(state, text.size(), Clock::now() - start);
}

// The word after the function becomes part of the benchmark's name, and the last argument is
// passed on as compressed.
BENCHMARK_CAPTURE(BM_Write, plain, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Read, plain, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Write, compressed, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Read, compressed, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadPhoto, plain, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadPhoto, compressed, true)->Unit(benchmark::kMicrosecond);

}  // namespace
