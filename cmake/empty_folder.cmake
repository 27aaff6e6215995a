# cmake -DFOLDER=path -P empty_folder.cmake: removes the files in the folder. Files that another run removes first are
# no error, so that links running at the same time may all empty it.
file(GLOB entries "${FOLDER}/*")
foreach(entry IN LISTS entries)
  file(REMOVE "${entry}")
endforeach()
