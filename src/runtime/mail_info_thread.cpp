#include "runtime/mail_info_thread.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>


namespace zelvantas::runtime {
namespace {

std::mutex g_mutex;
std::condition_variable g_idle;
std::size_t g_running = 0;  // threads started and not ended

void thread_ended() {
    std::lock_guard lock(g_mutex);
    if (--g_running == 0) g_idle.notify_all();
}

}  // namespace

void TMailInfoThread::Execute() const noexcept {
    try {
        if (mailer) mailer->EnviaCorreo(1, ClienteID, VehiculoID, ID, CorreoConsumo);
    } catch (...) {
        // The connector logs the outcome of its requests; what it could not log (the mail log not
        // writable) has nowhere else to go.
    }
}

void start_mail_info_thread(TMailInfoThread thread) {
    {
        std::lock_guard lock(g_mutex);
        ++g_running;
    }
    try {
        std::thread([thread = std::move(thread)] {
            thread.Execute();
            thread_ended();
        }).detach();
    } catch (...) {
        thread_ended();
        throw;
    }
}

void wait_for_mail_info_threads() {
    std::unique_lock lock(g_mutex);
    g_idle.wait(lock, [] { return g_running == 0; });
}

}  // namespace zelvantas::runtime
