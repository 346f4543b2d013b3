# The concert sample set beside the plug-in: the grand piano of the MuseScore
# General SoundFont at four velocities, in stereo, every note to its natural
# decay. Rendering takes about a minute, so it runs only when the set is missing
# from the output folder or its generator has changed.
# (KORVANE_CONCERT_SET, the option that switches it off, is in the top-level file.)
set(KORVANE_CONCERT_SOUNDFONT /usr/share/sounds/sf2/MuseScore_General_Full.sf2 CACHE FILEPATH
    "SoundFont whose grand piano the concert set is rendered from")
set(KORVANE_CONCERT_LICENCE /usr/share/doc/musescore-general-soundfont-lossless/copyright
    CACHE FILEPATH "Licence text that goes with the concert set")

if(NOT KORVANE_CONCERT_SET)
    return()
endif()

if(NOT Python3_Interpreter_FOUND OR NOT KORVANE_FLUIDSYNTH OR NOT EXISTS ${KORVANE_CONCERT_SOUNDFONT}
   OR NOT EXISTS ${KORVANE_CONCERT_LICENCE})
    message(FATAL_ERROR "The concert sample set cannot be rendered: it needs python3, fluidsynth, "
                        "${KORVANE_CONCERT_SOUNDFONT} and its licence text "
                        "${KORVANE_CONCERT_LICENCE} (Debian packages python3, fluidsynth, "
                        "musescore-general-soundfont-lossless). Install them, or configure with "
                        "-DKORVANE_CONCERT_SET=OFF for a build without ConcertData.")
endif()

set(KORVANE_CONCERT_DATA_DIR ${KORVANE_OUTPUT_DIR}/ConcertData)
set(concert_generator ${CMAKE_CURRENT_SOURCE_DIR}/make_concert_set.py)
add_custom_command(
    OUTPUT ${KORVANE_CONCERT_DATA_DIR}/concert.txt
    COMMAND ${Python3_EXECUTABLE} ${concert_generator}
            --output ${KORVANE_CONCERT_DATA_DIR}
            --soundfont ${KORVANE_CONCERT_SOUNDFONT}
            --fluidsynth ${KORVANE_FLUIDSYNTH}
            --licence ${KORVANE_CONCERT_LICENCE}
    # It takes the MIDI and naming helpers of the default set's generator.
    DEPENDS ${concert_generator} ${CMAKE_CURRENT_SOURCE_DIR}/make_sample_set.py
    COMMENT "Rendering the concert sample set into ${KORVANE_CONCERT_DATA_DIR}"
    VERBATIM)
add_custom_target(korvane_concert_set ALL DEPENDS ${KORVANE_CONCERT_DATA_DIR}/concert.txt)
# For the tests that check the rendered set.
set_target_properties(korvane_concert_set PROPERTIES
    KORVANE_CONCERT_DATA_DIR ${KORVANE_CONCERT_DATA_DIR}
    KORVANE_PYTHON ${Python3_EXECUTABLE})
