# Every outside library the build uses, found once. scripts/packages.txt installs them.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
# The chat archive reads its JSON Lines with it: listing a vault's chats parses every line.
find_package(simdjson 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n data)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Svg Test)

pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(VIPS REQUIRED IMPORTED_TARGET vips-cpp)
pkg_check_modules(POPPLER REQUIRED IMPORTED_TARGET poppler-cpp)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswresample libavutil libswscale)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(POCKETSPHINX REQUIRED IMPORTED_TARGET pocketsphinx)
pkg_check_modules(JSC REQUIRED IMPORTED_TARGET javascriptcoregtk-4.1)
pkg_check_modules(LIBICAL REQUIRED IMPORTED_TARGET libical)
pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)
pkg_check_modules(HUNSPELL REQUIRED IMPORTED_TARGET hunspell)
pkg_check_modules(TREESITTER REQUIRED IMPORTED_TARGET tree-sitter)
pkg_check_modules(CMARKGFM REQUIRED IMPORTED_TARGET libcmark-gfm)
# Distances between places on the WGS 84 ellipsoid.
pkg_check_modules(GEOGRAPHICLIB REQUIRED IMPORTED_TARGET geographiclib)
pkg_check_modules(OPENBLAS REQUIRED IMPORTED_TARGET openblas)
# Glyph metrics of the DejaVu fonts for the text system.
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)

if(TOVU_BUILD_TESTS)
  find_package(GTest REQUIRED)
  # Tests draw reference PDFs with cairo.
  pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo-pdf)
  # The diagram drawer's tests judge it beside librsvg.
  pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0)
  include(GoogleTest)
  # Qt6::Test without the two definitions it puts on every source that uses it,
  # QT_TESTCASE_BUILDDIR and QT_TESTCASE_SOURCEDIR: absolute paths of this build, read only by
  # QTest's own main and QFINDTESTDATA, which our GoogleTest programs do not use. On every source
  # they would keep ccache from reusing the objects (and precompiled headers) of a clone in another
  # folder.
  add_library(TovuQtTest INTERFACE)
  target_link_libraries(TovuQtTest INTERFACE $<LINK_ONLY:Qt6::Test>)
  target_include_directories(TovuQtTest SYSTEM INTERFACE $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_definitions(TovuQtTest INTERFACE QT_TESTLIB_LIB)
endif()
if(TOVU_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  # The PDF pager's benchmark draws its document with cairo too.
  if(NOT TARGET PkgConfig::CAIRO)
    pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo-pdf)
  endif()
  # The diagram drawer's benchmark runs beside librsvg.
  if(NOT TARGET PkgConfig::RSVG)
    pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0)
  endif()
endif()
