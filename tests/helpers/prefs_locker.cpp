// Holds the write lock of a preferences database, as another process busy with it would.
//
//   prefs_locker DB
//
// Opens DB, starts an immediate (write-locking) transaction, prints "locked" to stdout and then
// keeps the lock until it is killed (the lock goes with the process; nothing was written). Exits 1
// when the lock cannot be taken.
#include <sqlite3.h>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: prefs_locker DB\n");
        return 2;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "prefs_locker: cannot lock %s: %s\n", argv[1], sqlite3_errmsg(db));
        sqlite3_close(db);
        return 1;
    }
    std::printf("locked\n");
    std::fflush(stdout);
    for (;;) ::pause();
}
