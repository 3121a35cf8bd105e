#pragma once
// The server's SQLite connections write their write-ahead log through a thin layer over the
// system's file layer. SQLite writes each frame of the log as two writes, its 24-byte header and
// then the page right behind it; this layer hands the frames of one commit to the system as one
// write, when the page of the frame that closes the commit arrives (a long transaction every
// 60 KiB). SQLite marks a commit in the shared index only after that write, so another connection
// never looks for a frame still held. Every other use of the log file (a read, a sync, its size, a
// write elsewhere in it) writes what is held first.
//
// Frames are held only while their connection holds the log's write lock: when it lets the lock
// go with frames still held, they belong to a transaction that did not commit, and they are
// dropped there. Written later they would land over the commits of the connections that wrote the
// log after it. A log whose database file is not open through this layer is written through.
//
// Every other file goes to the system's layer unchanged.
namespace zelvantas::data {

// The name of the file layer to open connections with, registered at its first call (not the
// default of the process: other users of SQLite in the process are not affected).
const char* sqlite_log_writes_vfs();

}  // namespace zelvantas::data
