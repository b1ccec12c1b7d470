# Checks the icon tool: the same list draws the same bytes, different bases draw different
# badges, and a bad list is refused. Run by CTest with TOOL (the tool) and WORK (a scratch folder).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/list.txt "# comment\nBTC\nETH\n1000PEPE\n\nPEPE\n")

foreach(run a b)
    execute_process(COMMAND ${TOOL} --list ${WORK}/list.txt --out ${WORK}/${run} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "the tool failed on a good list: ${status}")
    endif()
endforeach()

foreach(base BTC ETH 1000PEPE PEPE)
    file(SHA256 ${WORK}/a/${base}.png first)
    file(SHA256 ${WORK}/b/${base}.png second)
    if(NOT first STREQUAL second)
        message(FATAL_ERROR "${base}.png differs between two runs")
    endif()
    list(APPEND digests ${first})
endforeach()
list(REMOVE_DUPLICATES digests)
list(LENGTH digests distinct)
if(NOT distinct EQUAL 4)
    message(FATAL_ERROR "two bases share a badge")
endif()

# A base that left the list loses its icon.
file(WRITE ${WORK}/list.txt "BTC\n")
execute_process(COMMAND ${TOOL} --list ${WORK}/list.txt --out ${WORK}/a RESULT_VARIABLE status)
file(GLOB left RELATIVE ${WORK}/a ${WORK}/a/*.png)
if(NOT status EQUAL 0 OR NOT left STREQUAL "BTC.png")
    message(FATAL_ERROR "stale icons kept: ${left}")
endif()

foreach(bad "btc\n" "BTC\nBTC\n" "BTC-USDT\n")
    file(WRITE ${WORK}/bad.txt "${bad}")
    execute_process(COMMAND ${TOOL} --list ${WORK}/bad.txt --out ${WORK}/c RESULT_VARIABLE status
                    ERROR_QUIET OUTPUT_QUIET)
    if(status EQUAL 0)
        message(FATAL_ERROR "a bad list was accepted: ${bad}")
    endif()
endforeach()
