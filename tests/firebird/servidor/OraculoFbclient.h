#pragma once
#include <string>
#include <vector>

// Every row of `sql` read through Debian's Firebird client, each value as text by type: texts
// as their bytes, numbers as their integers, dates "a-m-d", times "h:m:s", BLOBs read whole.
std::vector<std::vector<std::string>> LeituraPeloOraculo(const std::string& host, const std::string& porta,
                                                         const std::string& senha, const std::string& banco,
                                                         const std::string& sql);
