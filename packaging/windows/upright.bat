@echo off
rem upright: turns the tilted parts of the drawing in jwc_temp.txt back to the upright.
rem Your drawing program runs this file in the folder where it has just written
rem jwc_temp.txt. The upright.exe in the same folder as this file rewrites it there.
rem Save this file as ANSI, or as UTF-8 without a byte-order mark ("UTF-8 with BOM" breaks it).
setlocal DisableDelayedExpansion

rem --- Scale factor: edit the number on the next line -------------------------
rem     1 keeps the size, 2 doubles it, 0.5 halves it (a point, not a comma; no
rem     spaces; no percent sign, which Windows drops before anyone can see it).
set "SCALE=1"
rem ---------------------------------------------------------------------------

rem Started by itself (a double-click, or from its own folder), there is no drawing here, and
rem upright.exe would create an empty one and end without a word.
if not exist "jwc_temp.txt" goto no_drawing

rem upright.exe reads "0,5" as 0 and "2mm" as 2: it checks SCALE strictly first, and says what
rem is wrong in the user's language. It reads SCALE from the environment, so that no character
rem of it comes near a command line here; after the check it holds none that could.
"%~dp0upright.exe" --check-scale "%~f0"
if errorlevel 1 goto failed
if not errorlevel 0 goto crashed

"%~dp0upright.exe" %SCALE%
rem Only 0 is success. A crash ends with a negative code such as -1073741819 (0xC0000005),
rem which "if errorlevel 1" alone would let pass.
if errorlevel 1 goto failed
if not errorlevel 0 goto crashed
exit /b 0

:no_drawing
rem The folder is shown between quotes, where no character of its name means anything to cmd.
echo upright: there is no jwc_temp.txt in "%cd%".
echo Your drawing program runs this batch file after it has written the drawing to
echo jwc_temp.txt, in that file's folder; started by itself, it has nothing to work on.
echo readme.txt (English) and readme-ja.txt (Japanese) beside upright.exe say how to
echo register it with the drawing program.
echo.
pause
exit /b 1

:crashed
rem The drawing is replaced in one step, if at all: it is never left half written.
echo upright stopped unexpectedly (exit code %errorlevel%). The drawing is either as it was or
echo wholly converted. Please report this: readme.txt says how.
echo.
pause
exit /b 1

:failed
rem Whatever the message above, the drawing is exactly as it was.
echo.
echo upright did not change the drawing. readme.txt (English) and readme-ja.txt
echo (Japanese) beside upright.exe explain the message above.
pause
exit /b 1
