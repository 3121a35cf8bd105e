#pragma once
// The SQLite connections of the server write their write-ahead log through a thin layer over the
// system's file layer: SQLite writes each frame of the log as two writes, its 24-byte header and
// then the page right behind it, and this layer hands both to the system as one write. Every
// other file, and every other use of the log file, goes to the system's layer unchanged; nothing
// is held back past the write of the page, so what the log holds when SQLite syncs it or another
// connection reads it is exactly what SQLite wrote.
namespace zelvantas::data {

// The name of the file layer to open connections with, registered at its first call (not the
// default of the process: other users of SQLite in the process are not affected).
const char* sqlite_wal_writes_vfs();

}  // namespace zelvantas::data
