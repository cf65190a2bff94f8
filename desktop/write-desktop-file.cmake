# cmake -DTEMPLATE=... -DOUTPUT=... -DEXECUTABLE=... -DAPP_ID=... -P write-desktop-file.cmake
# Writes the launcher's desktop entry with Exec naming EXECUTABLE. Also included by the install
# step, which knows the installed path only then (the prefix is chosen at install time).

# Exec's own quoting first: the path in double quotes, with " ` $ and \ behind a backslash and % as
# %%; then the escape of every string value of a desktop entry, which doubles each backslash.
set(argument "${EXECUTABLE}")
foreach(special "\\" "\"" "`" "$")
  string(REPLACE "${special}" "\\${special}" argument "${argument}")
endforeach()
string(REPLACE "%" "%%" argument "${argument}")
set(ORVALE_DESKTOP_EXEC "\"${argument}\"")
string(REPLACE "\\" "\\\\" ORVALE_DESKTOP_EXEC "${ORVALE_DESKTOP_EXEC}")
string(REPLACE "\\" "\\\\" ORVALE_DESKTOP_TRY_EXEC "${EXECUTABLE}")
set(ORVALE_APP_ID "${APP_ID}")
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
