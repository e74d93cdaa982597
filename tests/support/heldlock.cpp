/*
 * Opens its own database connection and leaves a transaction begun there, so the lock lasts until
 * release() rolls it back and closes.
 */
#include "support/heldlock.h"

#include "core/database.h"

HeldLock::HeldLock(const QString &path, Kind kind) : m_db(std::make_unique<Database>())
{
    m_held = m_db->open(path) &&
             m_db->exec(kind == Kind::Exclusive ? QStringLiteral("BEGIN EXCLUSIVE") : QStringLiteral("BEGIN IMMEDIATE"));
}

HeldLock::~HeldLock() { release(); }

void HeldLock::release()
{
    if (m_held)
        m_db->exec(QStringLiteral("ROLLBACK"));
    m_held = false;
    m_db->close();
}
