#pragma once

#include <QString>

#include <memory>

class Database;

// A second connection to a database file that holds a lock on it, as
// another program would. Exclusive: nobody else reads or writes; Write (a
// write transaction under way): others read, nobody else writes. The lock
// ends with release() or when the holder goes away.
class HeldLock
{
public:
    enum class Kind { Exclusive, Write };
    explicit HeldLock(const QString &path, Kind kind = Kind::Exclusive);
    ~HeldLock();
    HeldLock(const HeldLock &) = delete;
    HeldLock &operator=(const HeldLock &) = delete;

    bool isHeld() const { return m_held; }
    void release();

private:
    std::unique_ptr<Database> m_db;
    bool m_held = false;
};
