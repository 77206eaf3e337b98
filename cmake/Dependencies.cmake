# Every outside library the project links, found once here so targets only name them.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SQLite3 REQUIRED)

pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
pkg_check_modules(PUGIXML IMPORTED_TARGET pugixml)

# Image decoding and metadata
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(TIFF REQUIRED IMPORTED_TARGET libtiff-4)
pkg_check_modules(OPENJP2 REQUIRED IMPORTED_TARGET libopenjp2)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
pkg_check_modules(HEIF REQUIRED IMPORTED_TARGET libheif)
pkg_check_modules(LIBRAW REQUIRED IMPORTED_TARGET libraw_r)
pkg_check_modules(EXIV2 REQUIRED IMPORTED_TARGET exiv2)
pkg_check_modules(MAGICKPP REQUIRED IMPORTED_TARGET Magick++)
find_library(GIF_LIBRARY gif REQUIRED)
pkg_check_modules(JXR REQUIRED IMPORTED_TARGET libjxr)
# GDCM's own CMake package also imports its command-line tools, which Debian ships in another
# package, and warns about each one missing; the headers and three libraries are all we use.
find_path(GDCM_INCLUDE_DIR gdcmImageReader.h PATH_SUFFIXES gdcm-3.0 REQUIRED)
foreach(lib gdcmMSFF gdcmDSED gdcmCommon)
  find_library(GDCM_${lib}_LIBRARY ${lib} REQUIRED)
  list(APPEND GDCM_LIBRARIES ${GDCM_${lib}_LIBRARY})
endforeach()
add_library(Sorvelin::GDCM INTERFACE IMPORTED)
target_include_directories(Sorvelin::GDCM INTERFACE ${GDCM_INCLUDE_DIR})
target_link_libraries(Sorvelin::GDCM INTERFACE ${GDCM_LIBRARIES})
# EMF is converted and rendered only inside the imaging helper process.
pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0)
find_path(EMF2SVG_INCLUDE_DIR emf2svg.h REQUIRED)
find_library(EMF2SVG_LIBRARY emf2svg REQUIRED)

if(SORVELIN_BUILD_GUI)
  find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets DBus Test)
endif()
if(SORVELIN_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# Local features (ORB) and the robust similarity fit of the cropped-copies stage, used only by the
# features module. Debian's OpenCV ships neither pkg-config nor CMake files for the components.
find_path(OPENCV_INCLUDE_DIR opencv2/features2d.hpp PATH_SUFFIXES opencv4 REQUIRED)
foreach(lib opencv_calib3d opencv_features2d opencv_flann opencv_imgproc opencv_core)
  find_library(OPENCV_${lib}_LIBRARY ${lib} REQUIRED)
  list(APPEND OPENCV_LIBRARIES ${OPENCV_${lib}_LIBRARY})
endforeach()
add_library(Sorvelin::OpenCV INTERFACE IMPORTED)
target_include_directories(Sorvelin::OpenCV SYSTEM INTERFACE ${OPENCV_INCLUDE_DIR})
target_link_libraries(Sorvelin::OpenCV INTERFACE ${OPENCV_LIBRARIES})
