# Include folders per target, so that the build holds the layering: a target exports only the
# headers its dependents may include, and its own sources see only their own folder and what
# the targets they link export. An include across the layering (the decompression library
# reaching for the platform's threads, a tool for the driver's headers) then fails to compile,
# where one include folder at the project's root for every target would let it through.
#
# Every include keeps its spelling from the project's root ("decompress/lzh.h"): a target's root
# under the build folder holds links to the very files at those relative paths:
#   include/TARGET/public/FOLDER/HEADER    one link per exported header (PUBLIC)
#   include/TARGET/private/FOLDER          a link to the target's own folder (PRIVATE)
# The tests, the benchmarks and the fuzz targets look inside the libraries, and keep the
# project's root (their own CMakeLists).
#
#   preinst_include_root(TARGET FOLDER folder [EXPORTS header...])
# folder and the headers are relative to the project's root.
function(preinst_include_root target)
  cmake_parse_arguments(arg "" "FOLDER" "EXPORTS" ${ARGN})
  if(NOT arg_FOLDER)
    message(FATAL_ERROR "preinst_include_root(${target}): no FOLDER")
  endif()
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  # Made anew at every configure step, so that a header no longer exported goes.
  file(REMOVE_RECURSE ${root})
  set(private ${root}/private/${arg_FOLDER})
  cmake_path(GET private PARENT_PATH private_parent)
  file(MAKE_DIRECTORY ${private_parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${arg_FOLDER} ${private} SYMBOLIC)
  target_include_directories(${target} PRIVATE ${root}/private)
  if(arg_EXPORTS)
    foreach(header IN LISTS arg_EXPORTS)
      if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${header})
        message(FATAL_ERROR "preinst_include_root(${target}): no header ${header}")
      endif()
      set(link ${root}/public/${header})
      cmake_path(GET link PARENT_PATH folder)
      file(MAKE_DIRECTORY ${folder})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${header} ${link} SYMBOLIC)
    endforeach()
    target_include_directories(${target} PUBLIC ${root}/public)
  endif()
endfunction()

# The folder a target exports its headers from, for a target that gathers others' objects
# (the decoder library) rather than linking them.
function(preinst_exported_root target out_var)
  set(${out_var} ${PROJECT_BINARY_DIR}/include/${target}/public PARENT_SCOPE)
endfunction()
