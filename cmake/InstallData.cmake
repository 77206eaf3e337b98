# Files the install rules take from the build tree, made from the sources at build time:
#   SORVELIN_MAN_PAGES  the manual pages, compressed (man reads them so; Debian wants them so)
#   SORVELIN_CHANGELOG  the change log, compressed
#   SORVELIN_METAINFO   the AppStream description with this version and its release date
#   SORVELIN_ICON_DIR, SORVELIN_ICON_SIZES  the program icon drawn at each size, <size>x<size>/pictwin.png
set(SORVELIN_APPSTREAM_ID org.sorvelin.pictwin)
set(data_dir ${CMAKE_BINARY_DIR}/install-data)

# gzip -n leaves out the name and time, so the same source gives the same bytes.
find_program(SORVELIN_GZIP gzip REQUIRED)
function(sorvelin_gzip source output)
  get_filename_component(name ${output} NAME_WLE)
  get_filename_component(dir ${output} DIRECTORY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${dir}/${name}
    COMMAND ${SORVELIN_GZIP} -9nf ${dir}/${name}
    DEPENDS ${source} VERBATIM)
endfunction()

set(SORVELIN_MAN_PAGES)
foreach(page pictwin.1 pictwin-scan.1)
  sorvelin_gzip(${PROJECT_SOURCE_DIR}/docs/man/${page} ${data_dir}/man/${page}.gz)
  list(APPEND SORVELIN_MAN_PAGES ${data_dir}/man/${page}.gz)
endforeach()

# The change log's date is the release day in the form its format asks for.
string(REPLACE "-" ";" date_parts ${SORVELIN_RELEASE_DATE})
list(GET date_parts 0 year)
list(GET date_parts 1 month)
list(GET date_parts 2 day)
execute_process(COMMAND date -u -R -d "${year}-${month}-${day} 12:00:00"
  OUTPUT_VARIABLE SORVELIN_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${data_dir}/changelog.in @ONLY)
sorvelin_gzip(${data_dir}/changelog.in ${data_dir}/doc/changelog.gz)
set(SORVELIN_CHANGELOG ${data_dir}/doc/changelog.gz)

set(SORVELIN_METAINFO ${data_dir}/${SORVELIN_APPSTREAM_ID}.metainfo.xml)
configure_file(${PROJECT_SOURCE_DIR}/resources/${SORVELIN_APPSTREAM_ID}.metainfo.xml.in
  ${SORVELIN_METAINFO} @ONLY)

# The PNG icons, for desktops and software centres that do not draw SVG. Without the renderer
# (librsvg2-bin) only the scalable icon is installed.
set(SORVELIN_ICON_DIR ${data_dir}/icons)
set(SORVELIN_ICON_SIZES)
set(icon_files)
find_program(SORVELIN_RSVG_CONVERT rsvg-convert)
if(SORVELIN_BUILD_GUI AND SORVELIN_RSVG_CONVERT)
  set(SORVELIN_ICON_SIZES 16 22 24 32 48 64 128 256)
  foreach(size ${SORVELIN_ICON_SIZES})
    set(png ${SORVELIN_ICON_DIR}/${size}x${size}/pictwin.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${SORVELIN_ICON_DIR}/${size}x${size}
      COMMAND ${SORVELIN_RSVG_CONVERT} -w ${size} -h ${size} -o ${png}
              ${PROJECT_SOURCE_DIR}/resources/pictwin.svg
      DEPENDS ${PROJECT_SOURCE_DIR}/resources/pictwin.svg VERBATIM)
    list(APPEND icon_files ${png})
  endforeach()
elseif(SORVELIN_BUILD_GUI)
  message(STATUS "rsvg-convert not found: only the scalable icon will be installed")
endif()

add_custom_target(sorvelin_install_data ALL
  DEPENDS ${SORVELIN_MAN_PAGES} ${SORVELIN_CHANGELOG} ${icon_files})
