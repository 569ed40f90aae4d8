# The web page's release: each file the page loads gets a copy whose name
# carries its content's hash (page.css -> page.1a2b3c4d5e6f7a8b.css), and
# index.html, sw.js and the manifest name those copies. A browser, a cache
# or a server then never hands out one release's page with another's core,
# whichever release a cache kept, and in whatever order a release's files
# were copied onto the server. The release is named by the hash of its
# files' names.
#
#   cmake -DDIR=<the page's folder> -DSRC=<web/> [-DGPS_VERSION_SHORT=1.0] -P WebRelease.cmake
#
# DIR holds the files under their plain names (the build puts them there);
# the script adds the hashed copies, removes those of earlier builds, and
# writes index.html, sw.js and release-files.txt (every file of the release,
# for its zip).
cmake_minimum_required(VERSION 3.21)

# The About box's version when the build does not hand it over: the
# project's, major and minor.
if(NOT DEFINED GPS_VERSION_SHORT)
  file(STRINGS ${SRC}/../CMakeLists.txt project REGEX "^project\\(.* VERSION ")
  string(REGEX REPLACE ".* VERSION ([0-9]+)\\.([0-9]+).*" "\\1.\\2" GPS_VERSION_SHORT "${project}")
endif()

# In the order they name each other: the manifest names the pictures.
set(HASHED
  background.png background-2x.png app-48.png app-128.png app.png
  page.css file_note.js sim_hid.js gps_core.js gps_core.wasm gps_sim_device.js gps_sim_device.wasm
  manifest.webmanifest)

set(listing "")
set(names "")
foreach(file IN LISTS HASHED)
  if(file STREQUAL "manifest.webmanifest")
    configure_file(${SRC}/manifest.webmanifest.in ${DIR}/manifest.webmanifest @ONLY)
  endif()
  if(NOT EXISTS ${DIR}/${file})
    message(FATAL_ERROR "${DIR}/${file} is missing")
  endif()
  file(SHA256 ${DIR}/${file} hash)
  string(SUBSTRING ${hash} 0 16 short)
  string(REGEX MATCH "^([^.]+)\\.(.+)$" unused ${file})
  set(stem ${CMAKE_MATCH_1})
  set(extension ${CMAKE_MATCH_2})
  set(hashed ${stem}.${short}.${extension})
  file(GLOB earlier ${DIR}/${stem}.????????????????.${extension})
  list(REMOVE_ITEM earlier ${DIR}/${hashed})
  if(earlier)
    file(REMOVE ${earlier})
  endif()
  file(COPY_FILE ${DIR}/${file} ${DIR}/${hashed} ONLY_IF_DIFFERENT)
  string(MAKE_C_IDENTIFIER "ASSET_${file}" variable)
  set(${variable} ${hashed})
  string(APPEND listing "${hashed}\n")
  string(APPEND names "\"${file}\": \"${hashed}\", ")
endforeach()

# The page's modules import each other by their plain names: they go into
# one folder named by the hash of them all.
set(MODULES context.js view.js core.js sources.js update.js start.js)
set(hashes "")
foreach(module IN LISTS MODULES)
  file(SHA256 ${DIR}/page/${module} hash)
  string(APPEND hashes "${module} ${hash}\n")
endforeach()
string(SHA256 hash "${hashes}")
string(SUBSTRING ${hash} 0 16 short)
file(GLOB earlier LIST_DIRECTORIES true ${DIR}/page.????????????????)
list(REMOVE_ITEM earlier ${DIR}/page.${short})
if(earlier)
  file(REMOVE_RECURSE ${earlier})
endif()
file(MAKE_DIRECTORY ${DIR}/page.${short})
foreach(module IN LISTS MODULES)
  file(COPY_FILE ${DIR}/page/${module} ${DIR}/page.${short}/${module} ONLY_IF_DIFFERENT)
  string(APPEND listing "page.${short}/${module}\n")
endforeach()
set(GPS_WEB_PAGE_ENTRY page.${short}/start.js)

string(SHA256 release "${listing}")
string(SUBSTRING ${release} 0 16 GPS_WEB_RELEASE)
string(REGEX REPLACE ", $" "" names "${names}")
# For index.html's <meta>: the plain name of each file and its copy's.
set(GPS_WEB_ASSETS "{${names}}")
string(REPLACE "\n" "', '" GPS_WEB_FILES "'${listing}")
string(REGEX REPLACE ", '$" "" GPS_WEB_FILES "${GPS_WEB_FILES}")
configure_file(${SRC}/index.html.in ${DIR}/index.html @ONLY)
configure_file(${SRC}/sw.js.in ${DIR}/sw.js @ONLY)
file(WRITE ${DIR}/release-files.txt "index.html\nsw.js\nkiosk-example.json\n${listing}")
