@echo off
rem upright: turns the tilted parts of the drawing in jwc_temp.txt back to the upright.
rem Your drawing program runs this file in the folder where it has just written
rem jwc_temp.txt. The upright.exe in the same folder as this file rewrites it there.
rem Save this file as ANSI, or as UTF-8 without a byte-order mark.
setlocal DisableDelayedExpansion

rem --- Scale factor: edit the number on the next line -------------------------
rem     1 keeps the size, 2 doubles it, 0.5 halves it (a point, not a comma; no
rem     spaces; no percent sign: write 0.5 for 50 %).
set "SCALE=1"
rem ---------------------------------------------------------------------------

rem Started by itself (a double-click, or from its own folder), there is no drawing here, and
rem upright.exe would create an empty one and end without a word.
if not exist "jwc_temp.txt" goto no_drawing

rem upright.exe reads "0,5" as 0 and "2mm" as 2: it checks SCALE strictly first, and says what
rem is wrong in the user's language. It reads the SCALE line from this file as typed (cmd
rem drops a lone percent sign: 50% would arrive as 50) and the value from the environment, so
rem that no character of it comes near a command line here; after the check it holds none
rem that could.
"%~dp0upright.exe" --check-scale "%~f0"
if errorlevel 1 goto failed
if not errorlevel 0 goto crashed

rem With --notice, a run that turned nothing (no circle in line colour 9 among the selection,
rem or nothing inside one) rewrites the drawing as any run does, says why, and ends with 3.
"%~dp0upright.exe" --notice %SCALE%
if errorlevel 3 if not errorlevel 4 goto notice
rem Only 0 is success. A crash ends with a negative code such as -1073741819 (0xC0000005),
rem which "if errorlevel 1" alone would let pass.
if errorlevel 1 goto failed
if not errorlevel 0 goto crashed
exit /b 0

:notice
echo.
pause
exit /b 0

rem Every message below comes from upright.exe, in the user's language; the English one here
rem only when upright.exe is missing or cannot start.
:no_drawing
if exist "%~dp0upright.exe" "%~dp0upright.exe" --say no-drawing
if exist "%~dp0upright.exe" if not errorlevel 1 if errorlevel 0 goto no_drawing_said
rem The folder is shown between quotes, where no character of its name means anything to cmd.
echo upright: there is no jwc_temp.txt in "%cd%".
echo Your drawing program runs this batch file after it has written the drawing to
echo jwc_temp.txt, in that file's folder; started by itself, it has nothing to work on.
echo readme.txt (English) and readme-ja.txt (Japanese) beside upright.exe say how to
echo register it with the drawing program.
:no_drawing_said
echo.
pause
exit /b 1

:crashed
set "CODE=%errorlevel%"
"%~dp0upright.exe" --say crashed %CODE%
if not errorlevel 1 if errorlevel 0 goto crashed_said
rem The drawing is replaced in one step, if at all: it is never left half written.
echo upright stopped unexpectedly (exit code %CODE%). The drawing is either as it was or
echo wholly converted. Please report this: readme.txt says how.
:crashed_said
echo.
pause
exit /b 1

:failed
rem Whatever the message above, the drawing is exactly as it was.
echo.
if exist "%~dp0upright.exe" "%~dp0upright.exe" --say not-changed
if exist "%~dp0upright.exe" if not errorlevel 1 if errorlevel 0 goto failed_said
echo upright did not change the drawing. readme.txt (English) and readme-ja.txt
echo (Japanese) beside upright.exe explain the message above.
:failed_said
pause
exit /b 1
