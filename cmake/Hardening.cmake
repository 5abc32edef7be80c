# Debian's hardening flags, as dpkg-buildflags gives them with every
# hardening feature on (fortify, stack protector, format checks, relro,
# bindnow): for every target of ours. Only those words are taken from it:
# the optimisation and debug information stay the build type's.
# _FORTIFY_SOURCE needs an optimised build, and the sanitizers check the
# same faults themselves: a Debug or sanitized build goes without it.
option(TARNBOLT_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" ON)
find_program(TARNBOLT_DPKG_BUILDFLAGS dpkg-buildflags)
if(TARNBOLT_HARDENING AND TARNBOLT_DPKG_BUILDFLAGS)
  set(hardening_compile "")
  set(hardening_link "")
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${TARNBOLT_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    foreach(flag IN LISTS flags)
      if(flag MATCHES "^-D_FORTIFY_SOURCE")
        if(NOT TARNBOLT_SANITIZE)
          list(APPEND hardening_compile "$<$<NOT:$<CONFIG:Debug>>:${flag}>")
        endif()
      elseif(flag MATCHES "^-fstack-protector|^-fcf-protection|^-Wformat|^-Werror=format-security")
        list(APPEND hardening_compile ${flag})
      elseif(flag MATCHES "^-Wl,-z,")
        list(APPEND hardening_link ${flag})
      endif()
    endforeach()
  endforeach()
  add_compile_options(${hardening_compile})
  add_link_options(${hardening_link})
  message(STATUS "Hardening: ${hardening_compile} ${hardening_link}")
endif()
