# The screenshot taker of the held-out picture set (ScreenCapture.cpp), for
# the tests and the benchmarks alike, and where the set's table and the test
# desktop are.
include_guard(GLOBAL)
add_executable(screen_capture ${CMAKE_CURRENT_LIST_DIR}/ScreenCapture.cpp)
target_link_libraries(screen_capture PRIVATE Qt6::Gui tarnbolt_warnings)
# The sets' WebP photographs are decoded with libwebp.
find_package(PkgConfig REQUIRED)
pkg_check_modules(HELD_OUT_WEBP REQUIRED IMPORTED_TARGET GLOBAL libwebp)
function(tarnbolt_uses_held_out_pictures target)
  target_link_libraries(${target} PRIVATE PkgConfig::HELD_OUT_WEBP)
  target_compile_definitions(${target} PRIVATE
    TARNBOLT_HELD_OUT_TABLE="${PROJECT_SOURCE_DIR}/tests/data/held-out-pictures.txt"
    TARNBOLT_FRESH_TABLE="${PROJECT_SOURCE_DIR}/tests/data/fresh-pictures.txt"
    TARNBOLT_SUBJECT_TABLE="${PROJECT_SOURCE_DIR}/tests/data/subject-pictures.txt"
    TARNBOLT_SUBJECT_TUNING_TABLE="${PROJECT_SOURCE_DIR}/tests/data/subject-tuning-pictures.txt"
    TARNBOLT_SUBJECT_FRESH_TABLE="${PROJECT_SOURCE_DIR}/tests/data/subject-fresh-pictures.txt"
    TARNBOLT_SUBJECT_FRESH_2_TABLE="${PROJECT_SOURCE_DIR}/tests/data/subject-fresh-2-pictures.txt"
    TARNBOLT_SUBJECT_FRESH_3_TABLE="${PROJECT_SOURCE_DIR}/tests/data/subject-fresh-3-pictures.txt"
    TARNBOLT_SUBJECT_FRESH_4_TABLE="${PROJECT_SOURCE_DIR}/tests/data/subject-fresh-4-pictures.txt"
    TARNBOLT_OUTSIDE_TABLE="${PROJECT_SOURCE_DIR}/tests/data/outside-pictures.txt"
    TARNBOLT_SCREEN_SIZE_TABLE="${PROJECT_SOURCE_DIR}/tests/data/screen-size-pictures.txt"
    TARNBOLT_LANDSCAPE_TABLE="${PROJECT_SOURCE_DIR}/tests/data/landscape-pictures.txt"
    TARNBOLT_LANDSCAPE_TUNING_TABLE="${PROJECT_SOURCE_DIR}/tests/data/landscape-tuning-pictures.txt"
    TARNBOLT_LANDSCAPE_FRESH_TABLE="${PROJECT_SOURCE_DIR}/tests/data/landscape-fresh-pictures.txt"
    TARNBOLT_LANDSCAPE_FRESH_2_TABLE="${PROJECT_SOURCE_DIR}/tests/data/landscape-fresh-2-pictures.txt"
    TARNBOLT_LANDSCAPE_FRESH_3_TABLE="${PROJECT_SOURCE_DIR}/tests/data/landscape-fresh-3-pictures.txt"
    TARNBOLT_LANDSCAPE_FRESH_4_TABLE="${PROJECT_SOURCE_DIR}/tests/data/landscape-fresh-4-pictures.txt"
    TARNBOLT_LANDSCAPE_FRESH_5_TABLE="${PROJECT_SOURCE_DIR}/tests/data/landscape-fresh-5-pictures.txt"
    TARNBOLT_OUTSIDE_PAGES_TABLE="${PROJECT_SOURCE_DIR}/tests/data/outside-pages-pictures.txt"
    TARNBOLT_WITH_DESKTOP="${PROJECT_SOURCE_DIR}/tests/harness/with-desktop.sh"
    TARNBOLT_SCREEN_CAPTURE="$<TARGET_FILE:screen_capture>")
  add_dependencies(${target} screen_capture)
endfunction()
