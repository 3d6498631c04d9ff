# The browser build's libraries and link flags. scripts/web-prefix builds the libraries with
# emscripten into TROLVANE_WEB_PREFIX; the GL, audio and web requests are the browser's own
# (WebGL2, emscripten's OpenAL over Web Audio, emscripten's fetch), so libcurl, OpenAL Soft and
# GLES are not linked. Emscripten's ports download at build time and are never used.
if(NOT EMSCRIPTEN)
  message(FATAL_ERROR "TROLVANE_WEB wants emscripten's toolchain: configure through emcmake (scripts/web-build)")
endif()
set(TROLVANE_WEB_PREFIX "" CACHE PATH "Where scripts/web-prefix installed the browser build's libraries")
if(NOT EXISTS "${TROLVANE_WEB_PREFIX}/.complete")
  message(FATAL_ERROR "TROLVANE_WEB_PREFIX (${TROLVANE_WEB_PREFIX}) holds no finished library prefix: run scripts/web-prefix")
endif()
set(P ${TROLVANE_WEB_PREFIX})
list(PREPEND CMAKE_PREFIX_PATH ${P} ${P}/lib/cmake)
set(CMAKE_FIND_ROOT_PATH ${P} ${CMAKE_FIND_ROOT_PATH})

# The C++ library of emscripten 3.1.6 keeps coroutines under std::experimental; a shim names
# them as C++20 does. Its deprecation notes are the toolchain's, not ours.
include_directories(BEFORE SYSTEM ${PROJECT_SOURCE_DIR}/src/platform/core/web)
add_compile_options(-Wno-deprecated-experimental-coroutine -Wno-unknown-warning-option)

# One imported target per library, named as the native build's pkg-config targets.
function(trolvane_web_library name)
  cmake_parse_arguments(L "" "" "LIBS;INCLUDES;LINK" ${ARGN})
  add_library(PkgConfig::${name} INTERFACE IMPORTED GLOBAL)
  set(libs)
  foreach(l ${L_LIBS})
    list(APPEND libs ${P}/lib/lib${l}.a)
  endforeach()
  set(includes ${P}/include)
  foreach(i ${L_INCLUDES})
    list(APPEND includes ${P}/include/${i})
  endforeach()
  set_target_properties(PkgConfig::${name} PROPERTIES INTERFACE_LINK_LIBRARIES "${libs};${L_LINK}"
    INTERFACE_INCLUDE_DIRECTORIES "${includes}")
endfunction()
trolvane_web_library(SDL2 LIBS SDL2 INCLUDES SDL2)
trolvane_web_library(BULLET LIBS BulletDynamics BulletCollision LinearMath INCLUDES bullet)
trolvane_web_library(FREETYPE LIBS freetype z INCLUDES freetype2)
trolvane_web_library(HARFBUZZ LIBS harfbuzz INCLUDES harfbuzz)
trolvane_web_library(FRIBIDI LIBS fribidi INCLUDES fribidi)
trolvane_web_library(PNG LIBS png16 z)
trolvane_web_library(JPEG LIBS jpeg)
trolvane_web_library(SQLITE LIBS sqlite3)
trolvane_web_library(PUGIXML LIBS pugixml)
trolvane_web_library(OPENAL LINK -lopenal)
trolvane_web_library(CURL LINK -sFETCH=1)
trolvane_web_library(GLESV2 LINK -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2 -sFULL_ES3=1)
trolvane_web_library(ICU)  # upper case comes from the browser (text_case_web.cpp)
# Header-only: Debian's headers, copied into the prefix alone.
foreach(t nlohmann_json::nlohmann_json glm::glm)
  add_library(${t} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${t} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${P}/include)
endforeach()
set(GTEST_ROOT ${P})

add_link_options(-sUSE_SDL=0 -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864)

# The page's program: trolvane.js, .wasm and the data package (content and fonts) in the build
# folder, beside the page and its glue copied from web/.
function(trolvane_web_program)
  add_executable(trolvane src/app/main_web.cpp)
  trolvane_link(trolvane ${TROLVANE_ALL_MODULES})
  set(data ${CMAKE_BINARY_DIR}/data-files)
  target_link_options(trolvane PRIVATE -sENVIRONMENT=web -sMODULARIZE=0 -sEXIT_RUNTIME=0 -sINVOKE_RUN=1
    -lidbfs.js -sFORCE_FILESYSTEM=1 -sEXPORTED_RUNTIME_METHODS=FS,ENV,callMain,ccall
    "SHELL:--preload-file ${PROJECT_SOURCE_DIR}/content@/trolvane/content"
    "SHELL:--preload-file ${data}/fonts@/usr/share/fonts"
    "SHELL:--js-library ${PROJECT_SOURCE_DIR}/web/library_trolvane.js")
  # The data package is written at link time: a changed content file or font links again.
  file(GLOB_RECURSE packed CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/content/* ${data}/fonts/*)
  set_property(TARGET trolvane APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/web/library_trolvane.js ${packed})
  foreach(f index.html page.js page.css)
    configure_file(${PROJECT_SOURCE_DIR}/web/${f} ${CMAKE_BINARY_DIR}/${f} COPYONLY)
  endforeach()
endfunction()

# Test programs run under node with the host folders they need mounted (web/node_env.js) and
# the process's environment (TROLVANE_TEST_TMP and the like).
set(TROLVANE_WEB_TEST_LINK -O1 -sENVIRONMENT=node -lnodefs.js -sEXIT_RUNTIME=1 -sFORCE_FILESYSTEM=1
  "SHELL:--pre-js ${PROJECT_SOURCE_DIR}/web/node_env.js"
  "SHELL:--js-library ${PROJECT_SOURCE_DIR}/web/library_trolvane.js")
