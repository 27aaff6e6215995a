# Writes a resource script that carries the trace provider's manifest and a message table with its texts.
function(yub_write_trace_resources manifest script)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${manifest})
  set_source_files_properties(${script} PROPERTIES OBJECT_DEPENDS ${manifest})

  # The name of the one level, then the text of each event.
  set(ids 0x50000004)
  set(texts Information)
  file(STRINGS ${manifest} lines REGEX "<string ")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "id=\"([0-9]+)\" value=\"([^\"]+)\"" found "${line}")
    math(EXPR id "0xB0000000 + ${CMAKE_MATCH_1}" OUTPUT_FORMAT HEXADECIMAL)
    list(APPEND ids ${id})
    list(APPEND texts "${CMAKE_MATCH_2}")
  endforeach()

  # A message table is a count, that many blocks {first id, last id, offset}, and the entries {size, 1 for UTF-16,
  # text}, each a multiple of four bytes long.
  list(LENGTH ids count)
  math(EXPR offset "4 + 12 * ${count}")
  foreach(id text IN ZIP_LISTS ids texts)
    string(LENGTH "${text}" length)
    math(EXPR zeros "2 - ${length} % 2")
    math(EXPR size "4 + 2 * (${length} + ${zeros})")
    string(REPEAT ", 0" ${zeros} padding)
    string(APPEND blocks ",\n  ${id}L, ${id}L, ${offset}L")
    string(APPEND entries ",\n  ${size}, 1, L\"${text}\"${padding}")
    math(EXPR offset "${offset} + ${size}")
  endforeach()

  set(message_table_type 11)
  file(CONFIGURE OUTPUT ${script} CONTENT
       "1 WEVT_TEMPLATE \"${manifest}\"\n1 ${message_table_type} {\n  ${count}L${blocks}${entries}\n}\n")
endfunction()
