#pragma once
// How the C library's heap treats freed memory in the server process; set once at start, before
// any thread runs.
namespace zelvantas::server {

// Large buffers (request and reply bodies, inflated messages, long lists) go back to the system
// when freed: glibc's threshold otherwise grows with each large buffer freed, and a burst of large
// requests would leave hundreds of megabytes in the heap. Freed small blocks, however, stay in the
// heap up to a generous amount: a database connection drops its page cache (megabytes of small
// blocks) whenever another connection wrote, and giving that memory back to the kernel on every
// call cost a system call and a TLB flush on every processor each time.
void tune_heap();

}  // namespace zelvantas::server
