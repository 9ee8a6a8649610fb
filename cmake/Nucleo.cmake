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
  file(GLOB_RECURSE fontes CONFIGURE_DEPENDS
    ${raiz}/src/platform/*.cpp ${raiz}/src/log/*.cpp ${raiz}/src/settings/*.cpp
    ${raiz}/src/portal/*.cpp ${raiz}/src/store/*.cpp ${raiz}/src/scan/*.cpp ${raiz}/src/erp/*.cpp)
  # The platform layer's system-specific halves: only this system's.
  list(FILTER fontes EXCLUDE REGEX "/src/platform/(linux|windows)/")
  if(WIN32)
    file(GLOB fontesSistema CONFIGURE_DEPENDS ${raiz}/src/platform/windows/*.cpp)
  else()
    file(GLOB fontesSistema CONFIGURE_DEPENDS ${raiz}/src/platform/linux/*.cpp)
  endif()
  list(APPEND fontes ${fontesSistema})
  add_library(${alvo} STATIC ${fontes})
  target_include_directories(${alvo} PUBLIC ${raiz}/src)
  target_compile_definitions(${alvo} PRIVATE VENDRILL_ERP_SENHA_PADRAO="${senhaErp}")
  target_link_libraries(${alvo} PUBLIC
    CURL::libcurl LibXml2::LibXml2 OpenSSL::Crypto SQLite::SQLite3
    nlohmann_json::nlohmann_json Threads::Threads ${FBCLIENT_LIB})
endfunction()
