# The core's dependencies and its layers, shared by the agent's build and the fuzz build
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
# Ed25519 and SHA-256 for the signed updates: Debian's libsodium-dev on Linux, the static
# library scripts/windows-deps builds on Windows.
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
find_package(Threads REQUIRED)

# The layers, each a static library of one folder of src/ that links only the layers under
# it, listed here in their order as "<layer>:<the layers it uses>". A layer that calls one
# above it (an arrow the wrong way) leaves symbols undefined, and its link check (below) fails.
set(VENDRILL_CAMADAS
  "platform:"
  "log:platform"
  "settings:log,platform"
  "firebird:platform"
  "store:firebird,settings,platform"
  "portal:log,platform"
  "erp:portal,store,settings,platform"
  "scan:erp,portal,store,settings,log,platform"
  "atualizacao:portal,settings,log,platform")

# Makes the layers `<alvo>_<layer>` from the sources under `raiz`, and `alvo`, all of them in
# their order. Further arguments are compile options for every layer.
function(vendrill_nucleo alvo raiz senhaErp)
  set(opcoes ${ARGN})
  if(WIN32)
    set(sistema windows)
  else()
    set(sistema linux)
  endif()
  add_library(${alvo} INTERFACE)
  foreach(linha ${VENDRILL_CAMADAS})
    string(REPLACE ":" ";" partes "${linha}")
    list(POP_FRONT partes camada usadas)
    string(REPLACE "," ";" usadas "${usadas}")
    if(camada STREQUAL "platform")
      # Its shared sources, and the side of the system being built for.
      file(GLOB fontes CONFIGURE_DEPENDS ${raiz}/src/platform/*.cpp ${raiz}/src/platform/${sistema}/*.cpp)
    else()
      file(GLOB_RECURSE fontes CONFIGURE_DEPENDS ${raiz}/src/${camada}/*.cpp)
    endif()
    set(lib ${alvo}_${camada})
    add_library(${lib} STATIC ${fontes})
    target_include_directories(${lib} PUBLIC ${raiz}/src)
    target_compile_definitions(${lib} PRIVATE VENDRILL_ERP_SENHA_PADRAO="${senhaErp}")
    if(opcoes)
      target_compile_options(${lib} PRIVATE ${opcoes})
    endif()
    foreach(u ${usadas})
      target_link_libraries(${lib} PUBLIC ${alvo}_${u})
    endforeach()
    target_link_libraries(${alvo} INTERFACE ${lib})
  endforeach()

  target_link_libraries(${alvo}_platform PUBLIC Threads::Threads)
  if(WIN32)
    # CNG, DPAPI, the registry, the user's known folders, Winsock, the certificate of a TLS
    # connection, and WinHTTP for the user's proxy settings.
    target_link_libraries(${alvo}_platform PUBLIC bcrypt crypt32 secur32 advapi32 shell32 ole32 ws2_32 winhttp)
  else()
    target_link_libraries(${alvo}_platform PUBLIC OpenSSL::Crypto)
  endif()
  target_link_libraries(${alvo}_firebird PUBLIC PkgConfig::TOMMATH)
  target_link_libraries(${alvo}_store PUBLIC SQLite::SQLite3)
  target_link_libraries(${alvo}_portal PUBLIC CURL::libcurl nlohmann_json::nlohmann_json)
  target_link_libraries(${alvo}_scan PUBLIC LibXml2::LibXml2)
  target_link_libraries(${alvo}_atualizacao PUBLIC PkgConfig::SODIUM)
endfunction()

# For each layer, a program that takes in every object of the layer and links nothing but the
# layers under it: an arrow the wrong way fails this link, whatever the agent pulls in.
function(vendrill_confere_camadas alvo)
  set(principal ${CMAKE_CURRENT_BINARY_DIR}/camada_principal.cpp)
  file(CONFIGURE OUTPUT ${principal} CONTENT "int main() { return 0; }\n")
  foreach(linha ${VENDRILL_CAMADAS})
    string(REGEX MATCH "^[a-z]+" camada "${linha}")
    add_executable(confere_camada_${camada} ${principal})
    target_link_libraries(confere_camada_${camada} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${alvo}_${camada}>")
  endforeach()
endfunction()
