# Manual pages are installed compressed, as man and Debian expect them;
# `gzip -9n` gives the same bytes from every build.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
add_custom_target(manpages ALL)

# install_man_page(SOURCE SECTION COMPONENT): installs SOURCE as
# man/manSECTION/NAME.gz, NAME being SOURCE's file name.
function(install_man_page source section component)
  get_filename_component(name ${source} NAME)
  set(out ${PROJECT_BINARY_DIR}/man-gz/man${section}/${name}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND sh -c "mkdir -p \"$(dirname \"$2\")\" && gzip -9nc \"$1\" > \"$2\"" sh ${source} ${out}
    DEPENDS ${source} VERBATIM)
  string(MAKE_C_IDENTIFIER "man_${name}" target)
  add_custom_target(${target} DEPENDS ${out})
  add_dependencies(manpages ${target})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endfunction()
