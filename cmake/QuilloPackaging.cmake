# The Debian package: `cpack -G DEB` in the build folder writes quillo_<version>_<arch>.deb with
# the shared-library dependencies found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quillo developers")
set(CPACK_PACKAGE_CONTACT "The Quillo developers <hello@quillo.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "push-to-talk dictation with speech recognition on this computer")
set(CPACK_PACKAGE_DESCRIPTION
    "Hold a key, speak, let go: Quillo records the microphone, transcribes the recording with a\nWhisper model on this computer and pastes the text into the focused window.")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quillo.app")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's X11 platform plugin and the SVG engines come with libqt6gui6 and libqt6svg6, which the
# program links, so dpkg-shlibdeps lists them.
# Qt's own dialogs (the file dialog) speak the user's language with Qt's translations.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse, qt6-translations-l10n")
include(CPack)
