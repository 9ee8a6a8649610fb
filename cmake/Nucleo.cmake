# The core library's dependencies and sources, shared by the agent's build and the fuzz build
# (which compiles the same sources with clang and coverage instrumentation).
#
# On Windows every library comes from the folder scripts/windows-deps built (the toolchain
# file points CMake's searches there), linked statically. No Firebird client is linked or
# loaded: the agent speaks Firebird's wire protocol itself (src/firebird).
if(WIN32)
  find_package(CURL REQUIRED CONFIG)
  find_package(LibXml2 REQUIRED CONFIG)
else()
  find_package(CURL REQUIRED)
  find_package(LibXml2 REQUIRED)
  # SHA-1 and the protection of stored credentials; Windows has CNG and DPAPI for them.
  find_package(OpenSSL REQUIRED)
endif()
find_package(SQLite3 REQUIRED)
# Big integers for the Firebird client's authentication: Debian's libtommath-dev on Linux,
# the static library scripts/windows-deps builds on Windows; a pkg-config file names it on
# both (the toolchain file points pkg-config at the Windows one).
find_package(PkgConfig REQUIRED)
pkg_check_modules(TOMMATH REQUIRED IMPORTED_TARGET libtommath)
find_package(nlohmann_json REQUIRED)
find_package(Threads REQUIRED)

# Everything but the window, as one static library without Qt.
function(vendrill_nucleo alvo raiz senhaErp)
  # The platform layer: its shared sources, and the side of the system being built for.
  if(WIN32)
    set(sistema windows)
  else()
    set(sistema linux)
  endif()
  file(GLOB fontes CONFIGURE_DEPENDS ${raiz}/src/platform/*.cpp ${raiz}/src/platform/${sistema}/*.cpp)
  file(GLOB_RECURSE demais CONFIGURE_DEPENDS
    ${raiz}/src/log/*.cpp ${raiz}/src/settings/*.cpp
    ${raiz}/src/portal/*.cpp ${raiz}/src/firebird/*.cpp ${raiz}/src/store/*.cpp ${raiz}/src/scan/*.cpp ${raiz}/src/erp/*.cpp)
  add_library(${alvo} STATIC ${fontes} ${demais})
  target_include_directories(${alvo} PUBLIC ${raiz}/src)
  target_compile_definitions(${alvo} PRIVATE VENDRILL_ERP_SENHA_PADRAO="${senhaErp}")
  target_link_libraries(${alvo} PUBLIC
    CURL::libcurl LibXml2::LibXml2 SQLite::SQLite3 PkgConfig::TOMMATH nlohmann_json::nlohmann_json
    Threads::Threads)
  if(WIN32)
    # CNG, DPAPI, the registry, the user's known folders, Winsock, the certificate of a TLS
    # connection, and WinHTTP for the user's proxy settings.
    target_link_libraries(${alvo} PUBLIC bcrypt crypt32 secur32 advapi32 shell32 ole32 ws2_32 winhttp)
  else()
    target_link_libraries(${alvo} PUBLIC OpenSSL::Crypto)
  endif()
endfunction()
