#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// The stored form of a password: an Argon2id hash string (libsodium's
// crypto_pwhash_str, interactive limits), salted afresh for every password,
// so two users with the same password store different texts. The hash takes
// a noticeable moment and a fair amount of memory: the awaitable forms run it
// on a worker thread, so the window never freezes while a password is checked.
namespace PasswordHash {

// The stored text for a password; empty if the hash could not be made.
QString CodificaSenha(const QString &password);
// Whether password matches a stored text. A stored text that is not a hash
// string (an empty field, a value from elsewhere) matches no password.
bool ConfereSenha(const QString &password, const QString &stored);

QCoro::Task<QString> codifica(QString password);
QCoro::Task<bool> confere(QString password, QString stored);

} // namespace PasswordHash
