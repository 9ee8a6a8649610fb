#pragma once
#include <string>
#include <vector>

// Every row of `sql` as Debian trixie's Firebird 4.0 client gives it: its isql-fb, run inside
// the trixie root beside the 4.0 test server, the values as isql writes them (numbers, DECFLOAT
// and the types with a time zone formatted by the 4.0 client library itself), "<null>" for
// NULL. For columns of those types: isql's list form trims what a text could hold.
// `pasta` is the 4.0 server's folder (scripts/fbserver), whose data folder both sides share.
std::vector<std::vector<std::string>> LeituraPeloOraculo4(const std::string& pasta, const std::string& porta,
                                                          const std::string& senha, const std::string& banco,
                                                          const std::string& sql);
