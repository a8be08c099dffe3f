# Copies the files of EXTRA (if set) into DEST; used for test-only web content.
if(EXTRA)
  file(GLOB files "${EXTRA}/*")
  if(files)
    file(COPY ${files} DESTINATION "${DEST}")
  endif()
endif()
