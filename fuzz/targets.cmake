# What each fuzz target needs beyond the platform and model layers, for both the clang project
# (fuzz/CMakeLists.txt) and the replays of the seed corpora in the main build (tests/): the main
# build links hd_<layer> of each; the clang project builds the link layer and, of the single-grain
# layer, the settings alone (its windows need Qt Widgets).
set(HELMDECK_FUZZ_NEEDS_reply_parser link)
set(HELMDECK_FUZZ_NEEDS_board_files link)
set(HELMDECK_FUZZ_NEEDS_sg_settings link singlegrain)
# The shipped command-definition files, which the sequence target translates with.
set(HELMDECK_FUZZ_DATA_DIR ${CMAKE_CURRENT_LIST_DIR}/../data)
