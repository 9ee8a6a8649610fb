# The core library's dependencies and sources, shared by the agent's build and the fuzz build
# (which compiles the same sources with clang and coverage instrumentation).
find_package(CURL REQUIRED)
find_package(LibXml2 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(Threads REQUIRED)
find_library(FBCLIENT_LIB fbclient REQUIRED)

# Everything but the window, as one static library without Qt.
function(vendrill_nucleo alvo raiz senhaErp)
  # The platform layer: its portable part, and the side of the system being built for.
  if(WIN32)
    set(lado windows)
  else()
    set(lado linux)
  endif()
  file(GLOB fontesPlataforma CONFIGURE_DEPENDS ${raiz}/src/platform/*.cpp ${raiz}/src/platform/${lado}/*.cpp)
  file(GLOB_RECURSE fontes CONFIGURE_DEPENDS
    ${raiz}/src/log/*.cpp ${raiz}/src/settings/*.cpp
    ${raiz}/src/portal/*.cpp ${raiz}/src/store/*.cpp ${raiz}/src/scan/*.cpp ${raiz}/src/erp/*.cpp)
  add_library(${alvo} STATIC ${fontesPlataforma} ${fontes})
  target_include_directories(${alvo} PUBLIC ${raiz}/src)
  target_compile_definitions(${alvo} PRIVATE VENDRILL_ERP_SENHA_PADRAO="${senhaErp}")
  target_link_libraries(${alvo} PUBLIC
    CURL::libcurl LibXml2::LibXml2 OpenSSL::Crypto SQLite::SQLite3
    nlohmann_json::nlohmann_json Threads::Threads ${FBCLIENT_LIB})
endfunction()
