# The folders an install makes, and their removal on uninstall.
#
# Included by the install's first rule, with `folders` (the install's folders,
# relative to the prefix or absolute) and `record` (the list of folders made so
# far): velkor_note_made_folders() adds each of those folders, and each parent,
# that does not exist yet, so the record names only what an install made.
#
# Run as a script (cmake -D manifest=... -D record=... -P) it uninstalls: every
# file of the manifest goes, then each recorded folder that is empty by then,
# deepest first. A folder that still holds something stays, and stays recorded.

function(velkor_read_record out)
    set(lines "")
    if(EXISTS "${record}")
        file(STRINGS "${record}" lines)
    endif()
    set(${out} "${lines}" PARENT_SCOPE)
endfunction()

function(velkor_write_record folders)
    if(folders)
        list(REMOVE_DUPLICATES folders)
        list(JOIN folders "\n" text)
        file(WRITE "${record}" "${text}\n")
    else()
        file(REMOVE "${record}")
    endif()
endfunction()

function(velkor_note_made_folders)
    velkor_read_record(made)
    foreach(folder IN LISTS folders)
        if(IS_ABSOLUTE "${folder}")
            set(path "$ENV{DESTDIR}${folder}")
        else()
            set(path "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${folder}")
        endif()
        cmake_path(NORMAL_PATH path)
        string(REGEX REPLACE "/$" "" path "${path}")
        while(path AND NOT EXISTS "${path}")
            list(APPEND made "${path}")
            cmake_path(GET path PARENT_PATH parent)
            if(parent STREQUAL path)
                break()
            endif()
            set(path "${parent}")
        endwhile()
    endforeach()
    velkor_write_record("${made}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED manifest)
    if(NOT EXISTS "${manifest}")
        message(FATAL_ERROR "Nothing to uninstall: ${manifest} does not exist (cmake --install writes it)")
    endif()
    file(STRINGS "${manifest}" files)
    foreach(file IN LISTS files)
        if(EXISTS "${file}" OR IS_SYMLINK "${file}")
            message(STATUS "Removing ${file}")
            file(REMOVE "${file}")
        endif()
    endforeach()
    velkor_read_record(made)
    # A parent sorts before its children: in reverse, every folder comes before its parent.
    list(SORT made)
    list(REVERSE made)
    set(kept "")
    foreach(folder IN LISTS made)
        if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
            # rmdir removes a folder only when it is empty.
            execute_process(COMMAND rmdir -- "${folder}" RESULT_VARIABLE held ERROR_QUIET)
            if(held EQUAL 0)
                message(STATUS "Removing ${folder}/")
            else()
                list(APPEND kept "${folder}")
            endif()
        endif()
    endforeach()
    velkor_write_record("${kept}")
endif()
