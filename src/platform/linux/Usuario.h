#pragma once
#include <string>

// The Linux side's knowledge of the user it runs for, shared by the lock, the protection key
// and the session entry.

// The real user's home folder as the password database gives it, without a final "/".
// Empty when the database gives none (or only "/"): $HOME is not asked, since `su`, sudo and
// scheduled tasks hand the agent another one, or none.
std::string CasaDoUsuario();

// Makes each missing folder of the absolute path `pasta` private to the user: made 0700, so
// no umask gives group or others any access. Folders already there keep their modes. False
// with the system's reason.
bool CriaPastasPrivadas(const std::string& pasta, std::string& erro);
