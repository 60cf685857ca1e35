# The port of the demo portal that the tests' copy of the program talks to.
# A port outside the kernel's ephemeral range (32768 and up), picked from the
# build folder's path so that two checkouts differ, and free at configure time.
function(kalmeo_pick_test_port out)
    string(MD5 _hash "${CMAKE_BINARY_DIR}")
    string(SUBSTRING "${_hash}" 0 4 _hex)
    math(EXPR _start "20000 + 0x${_hex} % 12000")
    string(REGEX REPLACE "^.*:" "" _demo_port "${KALMEO_PORTAL_HOST}")
    execute_process(
        COMMAND ${Python3_EXECUTABLE} -c "
import socket, sys
start, demo = int(sys.argv[1]), sys.argv[2]
for port in list(range(start, 32000)) + list(range(20000, start)):
    if str(port) == demo:
        continue
    with socket.socket() as s:
        try:
            s.bind(('127.0.0.1', port))
        except OSError:
            continue
    print(port)
    break
" ${_start} "${_demo_port}"
        OUTPUT_VARIABLE _port OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE _result)
    if(NOT _result EQUAL 0 OR _port STREQUAL "")
        message(FATAL_ERROR "No free port for the tests' demo portal")
    endif()
    set(${out} ${_port} PARENT_SCOPE)
endfunction()

