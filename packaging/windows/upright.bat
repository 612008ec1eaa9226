@echo off
rem upright: turns the tilted parts of the drawing in jwc_temp.txt back to the upright.
rem Your drawing program runs this file in the folder where it has just written
rem jwc_temp.txt. The upright.exe in the same folder as this file rewrites it there.
setlocal

rem --- Scale factor: edit the number on the next line -------------------------
rem     1 keeps the size, 2 doubles it, 0.5 halves it (a point, not a comma).
set "SCALE=1"
rem ---------------------------------------------------------------------------

"%~dp0upright.exe" %SCALE%
if not errorlevel 1 exit /b 0

rem upright has said why on the line above; the drawing is exactly as it was.
echo.
echo upright did not change the drawing. readme.txt explains the message above.
pause
exit /b 1
