; TLQNLL.CMD: controller lines of the sequence cells, one section per cell variant.
; Each key holds one line, sent in key order; the key names only give the order.
; $0 .. $20 are filled in by the cell (see the comment of each section); text after
; ";" is a comment. Lines beginning with "#" are host actions of the console (downloads,
; records, waits, graphs), lines beginning with "%" drive an attachment; every other line
; goes to the controller as it stands. $0 is always the sample position.
; A measurement stores its curve as a record ("#SAVE") and then writes the records not yet
; written to the run's data file ("#APPEND"), so a stopped or failed run keeps what it measured.
; Controller commands used: PS LU LD TR CA (carousel, lift), ST (heat to a set point at an
; optional rate), HD (heater off), WT (wait, seconds), TL/TO (heating with data), OS/PO/PU
; (stimulation with data; light letter, time, channels, dark channels before and after),
; IR SET/RAMP, LA/LI SET/RAMP (power), PC and SP 29 (pulse set-up), BI/BC, AI/AC, XI/XC
; (irradiators), NO/NC (nitrogen), LO/LC, SO/SC (lamp and shutter).

[INFO]
; Version of this file; the sequence runner needs version 4 or later.
Version=4
Revision=41

[Settings]
; Lamp hours since the lamp was changed; the console's lamp-time reset sets it to 0.
Lamp=0

; ---- Switched across cells by the translation ----------------------------------------

[NITROGENON]
; Nitrogen flow on before a cell that asks for it; $1 = seconds of purge.
1=NO     ; nitrogen valve open
2=WT $1  ; purge $1 s
3=#RS

[NITROGENOFF]
; Nitrogen off before a cell that does not want the flow.
1=NC  ; nitrogen valve closed

[XRAYON]
; X-ray tube on before the first X-ray irradiation; $6 = warm-up time in s.
1=XI     ; X-ray tube on
2=WT $6  ; warm up $6 s
3=#RS

[XRAYOFF]
; X-ray tube off before the first cell after the X-ray irradiations.
1=XC  ; X-ray tube off

[ALPHAON]
; Alpha source in place before an alpha irradiation or an XRF acquisition.
1=AI  ; alpha source on

[ALPHAOFF]
; Alpha source away before the next other cell.
1=AC  ; alpha source off

; ---- TL: $1 preheat temperature, $2 hold s, $3 final temperature, $4 preheat channels,
;      $5 heating rate per s, $6 ramp channels, $7 all channels, $8 hold channels,
;      $9 s per channel, $10 grating, $11 centre wavelength nm. The number after TL is the
;      variant: +1 recorded during the preheat, +2 with a background curve, +4 recorded
;      during the hold. TLE: EMCCD camera, TLS: spectrometer (no background variants).

[TL0]
; TL with the photomultiplier.
1=PS $0          ; carousel to the sample position
2=#RS
3=LU             ; sample up into the measurement position
4=#RS
5=#INITGRAPH $7  ; run graph of $7 channels
6=ST $1 $5       ; preheat to $1 at $5 per s, not recorded
7=#RS
8=WT $2          ; hold $2 s at the preheat temperature
9=#RS
10=TL $3 $5 $6   ; glow: heat to $3 at $5 per s in $6 channels ($9 s each)
11=#DATA         ; download into curve A
12=#ENDGRAPH
13=#SAVE         ; store the curve
14=#APPEND       ; write the new records to the data file
15=HD            ; heater off
16=#WLT          ; wait until the sample is cool enough to lower
17=LD            ; sample down
18=#RS

[TL1]
; TL with the photomultiplier, recorded during the preheat.
1=PS $0          ; carousel to the sample position
2=#RS
3=LU             ; sample up into the measurement position
4=#RS
5=#INITGRAPH $7  ; run graph of $7 channels
6=TL $1 $5 $4    ; preheat to $1 at $5 per s, recorded in $4 channels
7=#DATA          ; download into curve A
8=WT $2          ; hold $2 s at the preheat temperature
9=#RS
10=TL $3 $5 $6   ; glow: heat to $3 at $5 per s in $6 channels ($9 s each)
11=#DATB         ; download into curve B
12=#CONCAT       ; append it to curve A
13=#ENDGRAPH
14=#SAVE         ; store the curve
15=#APPEND       ; write the new records to the data file
16=HD            ; heater off
17=#WLT          ; wait until the sample is cool enough to lower
18=LD            ; sample down
19=#RS

[TL2]
; TL with the photomultiplier, with a background curve.
1=PS $0          ; carousel to the sample position
2=#RS
3=LU             ; sample up into the measurement position
4=#RS
5=#INITGRAPH $7  ; run graph of $7 channels
6=ST $1 $5       ; preheat to $1 at $5 per s, not recorded
7=#RS
8=WT $2          ; hold $2 s at the preheat temperature
9=#RS
10=TL $3 $5 $6   ; glow: heat to $3 at $5 per s in $6 channels ($9 s each)
11=#DATA         ; download into curve A
12=#SAVE UN      ; the glow curve before the background is taken off
13=HD            ; heater off
14=#WLT          ; cool down for the background run
15=#SWAP_AC      ; keep the glow curve in curve C
16=ST $1 $5      ; preheat to $1 at $5 per s, not recorded
17=#RS
18=WT $2         ; hold $2 s at the preheat temperature
19=#RS
20=TL $3 $5 $6   ; glow: heat to $3 at $5 per s in $6 channels ($9 s each)
21=#DATA         ; download into curve A
22=#SAVE BK      ; the background curve
23=#SWAP         ; background into curve B
24=#SWAP_AC      ; glow curve back into curve A
25=#SUB_AB       ; glow minus background
26=#ENDGRAPH
27=#SAVE         ; store the curve
28=#APPEND       ; write the new records to the data file
29=HD            ; heater off
30=#WLT          ; wait until the sample is cool enough to lower
31=LD            ; sample down
32=#RS

[TL3]
; TL with the photomultiplier, recorded during the preheat, with a background curve.
1=PS $0          ; carousel to the sample position
2=#RS
3=LU             ; sample up into the measurement position
4=#RS
5=#INITGRAPH $7  ; run graph of $7 channels
6=TL $1 $5 $4    ; preheat to $1 at $5 per s, recorded in $4 channels
7=#DATA          ; download into curve A
8=WT $2          ; hold $2 s at the preheat temperature
9=#RS
10=TL $3 $5 $6   ; glow: heat to $3 at $5 per s in $6 channels ($9 s each)
11=#DATB         ; download into curve B
12=#CONCAT       ; append it to curve A
13=#SAVE UN      ; the glow curve before the background is taken off
14=HD            ; heater off
15=#WLT          ; cool down for the background run
16=#SWAP_AC      ; keep the glow curve in curve C
17=TL $1 $5 $4   ; preheat to $1 at $5 per s, recorded in $4 channels
18=#DATA         ; download into curve A
19=WT $2         ; hold $2 s at the preheat temperature
20=#RS
21=TL $3 $5 $6   ; glow: heat to $3 at $5 per s in $6 channels ($9 s each)
22=#DATB         ; download into curve B
23=#CONCAT       ; append it to curve A
24=#SAVE BK      ; the background curve
25=#SWAP         ; background into curve B
26=#SWAP_AC      ; glow curve back into curve A
27=#SUB_AB       ; glow minus background
28=#ENDGRAPH
29=#SAVE         ; store the curve
30=#APPEND       ; write the new records to the data file
31=HD            ; heater off
32=#WLT          ; wait until the sample is cool enough to lower
33=LD            ; sample down
34=#RS

[TL4]
; TL with the photomultiplier, recorded during the hold.
1=PS $0          ; carousel to the sample position
2=#RS
3=LU             ; sample up into the measurement position
4=#RS
5=#INITGRAPH $7  ; run graph of $7 channels
6=ST $1 $5       ; preheat to $1 at $5 per s, not recorded
7=#RS
8=OS N $2 $8     ; hold $2 s, recorded in $8 channels without light
9=#DATA          ; download into curve A
10=TL $3 $5 $6   ; glow: heat to $3 at $5 per s in $6 channels ($9 s each)
11=#DATB         ; download into curve B
12=#CONCAT       ; append it to curve A
13=#ENDGRAPH
14=#SAVE         ; store the curve
15=#APPEND       ; write the new records to the data file
16=HD            ; heater off
17=#WLT          ; wait until the sample is cool enough to lower
18=LD            ; sample down
19=#RS

[TL5]
; TL with the photomultiplier, recorded during the preheat, recorded during the hold.
1=PS $0          ; carousel to the sample position
2=#RS
3=LU             ; sample up into the measurement position
4=#RS
5=#INITGRAPH $7  ; run graph of $7 channels
6=TL $1 $5 $4    ; preheat to $1 at $5 per s, recorded in $4 channels
7=#DATA          ; download into curve A
8=OS N $2 $8     ; hold $2 s, recorded in $8 channels without light
9=#DATB          ; download into curve B
10=#CONCAT       ; append it to curve A
11=TL $3 $5 $6   ; glow: heat to $3 at $5 per s in $6 channels ($9 s each)
12=#DATB         ; download into curve B
13=#CONCAT       ; append it to curve A
14=#ENDGRAPH
15=#SAVE         ; store the curve
16=#APPEND       ; write the new records to the data file
17=HD            ; heater off
18=#WLT          ; wait until the sample is cool enough to lower
19=LD            ; sample down
20=#RS

[TL6]
; TL with the photomultiplier, with a background curve, recorded during the hold.
1=PS $0          ; carousel to the sample position
2=#RS
3=LU             ; sample up into the measurement position
4=#RS
5=#INITGRAPH $7  ; run graph of $7 channels
6=ST $1 $5       ; preheat to $1 at $5 per s, not recorded
7=#RS
8=OS N $2 $8     ; hold $2 s, recorded in $8 channels without light
9=#DATA          ; download into curve A
10=TL $3 $5 $6   ; glow: heat to $3 at $5 per s in $6 channels ($9 s each)
11=#DATB         ; download into curve B
12=#CONCAT       ; append it to curve A
13=#SAVE UN      ; the glow curve before the background is taken off
14=HD            ; heater off
15=#WLT          ; cool down for the background run
16=#SWAP_AC      ; keep the glow curve in curve C
17=ST $1 $5      ; preheat to $1 at $5 per s, not recorded
18=#RS
19=OS N $2 $8    ; hold $2 s, recorded in $8 channels without light
20=#DATA         ; download into curve A
21=TL $3 $5 $6   ; glow: heat to $3 at $5 per s in $6 channels ($9 s each)
22=#DATB         ; download into curve B
23=#CONCAT       ; append it to curve A
24=#SAVE BK      ; the background curve
25=#SWAP         ; background into curve B
26=#SWAP_AC      ; glow curve back into curve A
27=#SUB_AB       ; glow minus background
28=#ENDGRAPH
29=#SAVE         ; store the curve
30=#APPEND       ; write the new records to the data file
31=HD            ; heater off
32=#WLT          ; wait until the sample is cool enough to lower
33=LD            ; sample down
34=#RS

[TL7]
; TL with the photomultiplier, recorded during the preheat, with a background curve, recorded during the hold.
1=PS $0          ; carousel to the sample position
2=#RS
3=LU             ; sample up into the measurement position
4=#RS
5=#INITGRAPH $7  ; run graph of $7 channels
6=TL $1 $5 $4    ; preheat to $1 at $5 per s, recorded in $4 channels
7=#DATA          ; download into curve A
8=OS N $2 $8     ; hold $2 s, recorded in $8 channels without light
9=#DATB          ; download into curve B
10=#CONCAT       ; append it to curve A
11=TL $3 $5 $6   ; glow: heat to $3 at $5 per s in $6 channels ($9 s each)
12=#DATB         ; download into curve B
13=#CONCAT       ; append it to curve A
14=#SAVE UN      ; the glow curve before the background is taken off
15=HD            ; heater off
16=#WLT          ; cool down for the background run
17=#SWAP_AC      ; keep the glow curve in curve C
18=TL $1 $5 $4   ; preheat to $1 at $5 per s, recorded in $4 channels
19=#DATA         ; download into curve A
20=OS N $2 $8    ; hold $2 s, recorded in $8 channels without light
21=#DATB         ; download into curve B
22=#CONCAT       ; append it to curve A
23=TL $3 $5 $6   ; glow: heat to $3 at $5 per s in $6 channels ($9 s each)
24=#DATB         ; download into curve B
25=#CONCAT       ; append it to curve A
26=#SAVE BK      ; the background curve
27=#SWAP         ; background into curve B
28=#SWAP_AC      ; glow curve back into curve A
29=#SUB_AB       ; glow minus background
30=#ENDGRAPH
31=#SAVE         ; store the curve
32=#APPEND       ; write the new records to the data file
33=HD            ; heater off
34=#WLT          ; wait until the sample is cool enough to lower
35=LD            ; sample down
36=#RS

[TLE0]
; TL with the EMCCD camera.
1=PS $0          ; carousel to the sample position
2=#RS
3=LU             ; sample up into the measurement position
4=#RS
5=%EMCCD O       ; camera open
6=%EMCCD A $7 $9 ; camera: $7 frames of $9 s
7=#INITGRAPH $7  ; run graph of $7 channels
8=ST $1 $5       ; preheat to $1 at $5 per s, not recorded
9=#RS
10=WT $2         ; hold $2 s at the preheat temperature
11=#RS
12=TL $3 $5 $6   ; glow: heat to $3 at $5 per s in $6 channels ($9 s each)
13=#DATA         ; download into curve A
14=%EMCCD N      ; save the frames
15=%EMCCD X      ; camera closed
16=#ENDGRAPH
17=#SAVE         ; store the curve
18=#APPEND       ; write the new records to the data file
19=HD            ; heater off
20=#WLT          ; wait until the sample is cool enough to lower
21=LD            ; sample down
22=#RS

[TLE1]
; TL with the EMCCD camera, recorded during the preheat.
1=PS $0          ; carousel to the sample position
2=#RS
3=LU             ; sample up into the measurement position
4=#RS
5=%EMCCD O       ; camera open
6=%EMCCD A $7 $9 ; camera: $7 frames of $9 s
7=#INITGRAPH $7  ; run graph of $7 channels
8=TL $1 $5 $4    ; preheat to $1 at $5 per s, recorded in $4 channels
9=#DATA          ; download into curve A
10=WT $2         ; hold $2 s at the preheat temperature
11=#RS
12=TL $3 $5 $6   ; glow: heat to $3 at $5 per s in $6 channels ($9 s each)
13=#DATB         ; download into curve B
14=#CONCAT       ; append it to curve A
15=%EMCCD N      ; save the frames
16=%EMCCD X      ; camera closed
17=#ENDGRAPH
18=#SAVE         ; store the curve
19=#APPEND       ; write the new records to the data file
20=HD            ; heater off
21=#WLT          ; wait until the sample is cool enough to lower
22=LD            ; sample down
23=#RS

[TLE4]
; TL with the EMCCD camera, recorded during the hold.
1=PS $0          ; carousel to the sample position
2=#RS
3=LU             ; sample up into the measurement position
4=#RS
5=%EMCCD O       ; camera open
6=%EMCCD A $7 $9 ; camera: $7 frames of $9 s
7=#INITGRAPH $7  ; run graph of $7 channels
8=ST $1 $5       ; preheat to $1 at $5 per s, not recorded
9=#RS
10=OS N $2 $8    ; hold $2 s, recorded in $8 channels without light
11=#DATA         ; download into curve A
12=TL $3 $5 $6   ; glow: heat to $3 at $5 per s in $6 channels ($9 s each)
13=#DATB         ; download into curve B
14=#CONCAT       ; append it to curve A
15=%EMCCD N      ; save the frames
16=%EMCCD X      ; camera closed
17=#ENDGRAPH
18=#SAVE         ; store the curve
19=#APPEND       ; write the new records to the data file
20=HD            ; heater off
21=#WLT          ; wait until the sample is cool enough to lower
22=LD            ; sample down
23=#RS

[TLE5]
; TL with the EMCCD camera, recorded during the preheat, recorded during the hold.
1=PS $0          ; carousel to the sample position
2=#RS
3=LU             ; sample up into the measurement position
4=#RS
5=%EMCCD O       ; camera open
6=%EMCCD A $7 $9 ; camera: $7 frames of $9 s
7=#INITGRAPH $7  ; run graph of $7 channels
8=TL $1 $5 $4    ; preheat to $1 at $5 per s, recorded in $4 channels
9=#DATA          ; download into curve A
10=OS N $2 $8    ; hold $2 s, recorded in $8 channels without light
11=#DATB         ; download into curve B
12=#CONCAT       ; append it to curve A
13=TL $3 $5 $6   ; glow: heat to $3 at $5 per s in $6 channels ($9 s each)
14=#DATB         ; download into curve B
15=#CONCAT       ; append it to curve A
16=%EMCCD N      ; save the frames
17=%EMCCD X      ; camera closed
18=#ENDGRAPH
19=#SAVE         ; store the curve
20=#APPEND       ; write the new records to the data file
21=HD            ; heater off
22=#WLT          ; wait until the sample is cool enough to lower
23=LD            ; sample down
24=#RS

[TLS0]
; TL with the spectrometer.
1=PS $0                      ; carousel to the sample position
2=#RS
3=LU                         ; sample up into the measurement position
4=#RS
5=%SPECT Set $10 $11         ; grating $10, centre wavelength $11 nm
6=#INITGRAPH $7              ; run graph of $7 channels
7=ST $1 $5                   ; preheat to $1 at $5 per s, not recorded
8=#RS
9=WT $2                      ; hold $2 s at the preheat temperature
10=#RS
11=%SPECT ArmTL $1 $3 $5 $6  ; spectra during the glow ramp
12=TL $3 $5 $6               ; glow: heat to $3 at $5 per s in $6 channels ($9 s each)
13=#DATA                     ; download into curve A
14=%SPECT Save TL
15=#ENDGRAPH
16=#SAVE                     ; store the curve
17=#APPEND                   ; write the new records to the data file
18=HD                        ; heater off
19=#WLT                      ; wait until the sample is cool enough to lower
20=LD                        ; sample down
21=#RS

[TLS1]
; TL with the spectrometer, recorded during the preheat.
1=PS $0                      ; carousel to the sample position
2=#RS
3=LU                         ; sample up into the measurement position
4=#RS
5=%SPECT Set $10 $11         ; grating $10, centre wavelength $11 nm
6=#INITGRAPH $7              ; run graph of $7 channels
7=%SPECT ArmPhRamp $1 $5 $4  ; spectra during the preheat
8=TL $1 $5 $4                ; preheat to $1 at $5 per s, recorded in $4 channels
9=#DATA                      ; download into curve A
10=%SPECT Save PH
11=WT $2                     ; hold $2 s at the preheat temperature
12=#RS
13=%SPECT ArmTL $1 $3 $5 $6  ; spectra during the glow ramp
14=TL $3 $5 $6               ; glow: heat to $3 at $5 per s in $6 channels ($9 s each)
15=#DATB                     ; download into curve B
16=#CONCAT                   ; append it to curve A
17=%SPECT Save TL
18=#ENDGRAPH
19=#SAVE                     ; store the curve
20=#APPEND                   ; write the new records to the data file
21=HD                        ; heater off
22=#WLT                      ; wait until the sample is cool enough to lower
23=LD                        ; sample down
24=#RS

[TLS4]
; TL with the spectrometer, recorded during the hold.
1=PS $0                      ; carousel to the sample position
2=#RS
3=LU                         ; sample up into the measurement position
4=#RS
5=%SPECT Set $10 $11         ; grating $10, centre wavelength $11 nm
6=#INITGRAPH $7              ; run graph of $7 channels
7=ST $1 $5                   ; preheat to $1 at $5 per s, not recorded
8=#RS
9=%SPECT ArmPhPause $2 $8    ; spectra during the hold
10=OS N $2 $8                ; hold $2 s, recorded in $8 channels without light
11=#DATA                     ; download into curve A
12=%SPECT Save PP
13=%SPECT ArmTL $1 $3 $5 $6  ; spectra during the glow ramp
14=TL $3 $5 $6               ; glow: heat to $3 at $5 per s in $6 channels ($9 s each)
15=#DATB                     ; download into curve B
16=#CONCAT                   ; append it to curve A
17=%SPECT Save TL
18=#ENDGRAPH
19=#SAVE                     ; store the curve
20=#APPEND                   ; write the new records to the data file
21=HD                        ; heater off
22=#WLT                      ; wait until the sample is cool enough to lower
23=LD                        ; sample down
24=#RS

[TLS5]
; TL with the spectrometer, recorded during the preheat, recorded during the hold.
1=PS $0                      ; carousel to the sample position
2=#RS
3=LU                         ; sample up into the measurement position
4=#RS
5=%SPECT Set $10 $11         ; grating $10, centre wavelength $11 nm
6=#INITGRAPH $7              ; run graph of $7 channels
7=%SPECT ArmPhRamp $1 $5 $4  ; spectra during the preheat
8=TL $1 $5 $4                ; preheat to $1 at $5 per s, recorded in $4 channels
9=#DATA                      ; download into curve A
10=%SPECT Save PH
11=%SPECT ArmPhPause $2 $8   ; spectra during the hold
12=OS N $2 $8                ; hold $2 s, recorded in $8 channels without light
13=#DATB                     ; download into curve B
14=#CONCAT                   ; append it to curve A
15=%SPECT Save PP
16=%SPECT ArmTL $1 $3 $5 $6  ; spectra during the glow ramp
17=TL $3 $5 $6               ; glow: heat to $3 at $5 per s in $6 channels ($9 s each)
18=#DATB                     ; download into curve B
19=#CONCAT                   ; append it to curve A
20=%SPECT Save TL
21=#ENDGRAPH
22=#SAVE                     ; store the curve
23=#APPEND                   ; write the new records to the data file
24=HD                        ; heater off
25=#WLT                      ; wait until the sample is cool enough to lower
26=LD                        ; sample down
27=#RS

; ---- TOL: $1 light, $2 final temperature, $3 s per channel, $4 heating rate, $5 channels, $6 channels before
;      the first cycle, $7 channels light on, $8 channels light off, $9 light power %.

[TOL]
; TOL with the photomultiplier.
1=PS $0                    ; carousel to the sample position
2=#RS
3=LU                       ; sample up into the measurement position
4=#RS
5=IR SET $9                ; light power $9 %
6=#INITGRAPH $5
7=TO $2 $4 $5 $1 $6 $7 $8  ; heat to $2 at $4 per s, $5 channels; light $1 after $6, then $7 on / $8 off
8=#DATA
9=#ENDGRAPH
10=#SAVE
11=#APPEND  ; write the new records to the data file
12=HD                      ; heater off
13=#WLT                    ; wait until the sample is cool enough to lower
14=LD                      ; sample down
15=#RS

[TOLE]
; TOL with the EMCCD camera.
1=PS $0                   ; carousel to the sample position
2=#RS
3=LU                      ; sample up into the measurement position
4=#RS
5=%EMCCD O                ; camera open
6=%EMCCD A $5 $3          ; camera: $5 frames of $3 s
7=IR SET $9               ; light power $9 %
8=#INITGRAPH $5
9=TO $2 $4 $5 $1 $6 $7 $8 ; heat to $2 at $4 per s, $5 channels; light $1 after $6, then $7 on / $8 off
10=#DATA
11=#ENDGRAPH
12=%EMCCD N               ; save every frame of the series
13=%EMCCD X               ; camera closed
14=#SAVE
15=#APPEND                ; write the new records to the data file
16=HD                     ; heater off
17=#WLT                   ; wait until the sample is cool enough to lower
18=LD                     ; sample down
19=#RS

[TOLS]
; TOL with the spectrometer.
1=PS $0                    ; carousel to the sample position
2=#RS
3=LU                       ; sample up into the measurement position
4=#RS
5=%SPECT ArmTL 0 $2 $4 $5  ; spectra during the ramp
6=IR SET $9                ; light power $9 %
7=#INITGRAPH $5
8=TO $2 $4 $5 $1 $6 $7 $8  ; heat to $2 at $4 per s, $5 channels; light $1 after $6, then $7 on / $8 off
9=#DATA
10=#ENDGRAPH
11=%SPECT Save TOL
12=#SAVE
13=#APPEND  ; write the new records to the data file
14=HD                      ; heater off
15=#WLT                    ; wait until the sample is cool enough to lower
16=LD                      ; sample down
17=#RS

; ---- RL: $1 measurement time s, $2 all channels, $3 heating rate, $4 hold s, $5 temperature,
;      $6 channels before, $7 channels with the source, $8 channels after.

[RL0]
; Radioluminescence with the RL heater: heat, hold, then record under the beta source.
1=PS $0              ; carousel to the sample position
2=#RS
3=LU                 ; sample up into the measurement position
4=#RS
5=ST $5 $3           ; heat to $5 at $3 per s
6=#RS
7=WT $4              ; hold $4 s
8=#RS
9=#INITGRAPH $2
10=BI                ; beta source on
11=OS N $1 $2 $6 $8  ; record $2 channels in $1 s
12=#DATA
13=BC                ; beta source off
14=#ENDGRAPH
15=#SAVE
16=#APPEND  ; write the new records to the data file
17=HD                ; heater off
18=#WLT              ; wait until the sample is cool enough to lower
19=LD                ; sample down
20=#RS

[RL1]
; Radioluminescence without the RL heater: record under the beta source at room temperature.
1=PS $0             ; carousel to the sample position
2=#RS
3=LU                ; sample up into the measurement position
4=#RS
5=#INITGRAPH $2
6=BI                ; beta source on
7=OS N $1 $2 $6 $8  ; record $2 channels in $1 s
8=#DATA
9=BC                ; beta source off
10=#ENDGRAPH
11=#SAVE
12=#APPEND  ; write the new records to the data file
13=HD               ; heater off
14=#WLT             ; wait until the sample is cool enough to lower
15=LD               ; sample down
16=#RS

; ---- OSL: $1 light, $2 stimulation time s, $3 all channels, $4 heating rate, $5 hold s,
;      $6 temperature, $7 light power %, $8 channels before, $9 channels after, $10 channels
;      with light, $11 s per channel, $12 grating, $13 centre wavelength nm.

[OSL0]
; OSL with the photomultiplier.
1=PS $0           ; carousel to the sample position
2=#RS
3=LU              ; sample up into the measurement position
4=#RS
5=ST $6 $4        ; heat to $6 at $4 per s
6=#RS
7=WT $5           ; hold $5 s
8=#RS
9=IR SET $7       ; light power $7 %
10=#INITGRAPH $3
11=OS $1 $2 $3    ; stimulate with $1 for $2 s in $3 channels ($11 s each)
12=#DATA
13=#ENDGRAPH
14=#SAVE
15=#APPEND  ; write the new records to the data file
16=HD             ; heater off
17=#WLT           ; wait until the sample is cool enough to lower
18=LD             ; sample down
19=#RS

[OSL1]
; OSL after flash heating (every detection unit).
1=PS $0          ; carousel to the sample position
2=#RS
3=LU             ; sample up into the measurement position
4=#RS
5=ST $6 $4       ; heat to $6 at $4 per s
6=#RS
7=HD             ; flash heating: heater off once the temperature is reached
8=IR SET $7      ; light power $7 %
9=#INITGRAPH $3
10=OS $1 $2 $3   ; stimulate with $1 for $2 s in $3 channels ($11 s each)
11=#DATA
12=#ENDGRAPH
13=#SAVE
14=#APPEND  ; write the new records to the data file
15=HD            ; heater off
16=#WLT          ; wait until the sample is cool enough to lower
17=LD            ; sample down
18=#RS

[OSL2]
; OSL with the photomultiplier and dark channels before and after the stimulation.
1=PS $0               ; carousel to the sample position
2=#RS
3=LU                  ; sample up into the measurement position
4=#RS
5=ST $6 $4            ; heat to $6 at $4 per s
6=#RS
7=WT $5               ; hold $5 s
8=#RS
9=IR SET $7           ; light power $7 %
10=#INITGRAPH $3
11=OS $1 $2 $3 $8 $9  ; stimulate with $1 for $2 s in $3 channels, dark $8 before and $9 after
12=#DATA
13=#ENDGRAPH
14=#SAVE
15=#APPEND  ; write the new records to the data file
16=HD                 ; heater off
17=#WLT               ; wait until the sample is cool enough to lower
18=LD                 ; sample down
19=#RS

[OSLE0]
; OSL with the EMCCD camera.
1=PS $0            ; carousel to the sample position
2=#RS
3=LU               ; sample up into the measurement position
4=#RS
5=ST $6 $4         ; heat to $6 at $4 per s
6=#RS
7=WT $5            ; hold $5 s
8=#RS
9=IR SET $7        ; light power $7 %
10=%EMCCD O        ; camera open
11=%EMCCD A $3 $11 ; camera: $3 frames of $11 s
12=#INITGRAPH $3
13=OS $1 $2 $3     ; stimulate with $1 for $2 s in $3 channels ($11 s each)
14=#DATA
15=#ENDGRAPH
16=%EMCCD N        ; save every frame of the series
17=%EMCCD X        ; camera closed
18=#SAVE
19=#APPEND         ; write the new records to the data file
20=HD              ; heater off
21=#WLT            ; wait until the sample is cool enough to lower
22=LD              ; sample down
23=#RS

[OSLE2]
; OSL with the EMCCD camera and dark channels before and after.
1=PS $0              ; carousel to the sample position
2=#RS
3=LU                 ; sample up into the measurement position
4=#RS
5=ST $6 $4           ; heat to $6 at $4 per s
6=#RS
7=WT $5              ; hold $5 s
8=#RS
9=IR SET $7          ; light power $7 %
10=%EMCCD O          ; camera open
11=%EMCCD A $3 $11   ; camera: $3 frames of $11 s
12=#INITGRAPH $3
13=OS $1 $2 $3 $8 $9 ; stimulate with $1 for $2 s in $3 channels, dark $8 before and $9 after
14=#DATA
15=#ENDGRAPH
16=%EMCCD N          ; save every frame of the series
17=%EMCCD X          ; camera closed
18=#SAVE
19=#APPEND           ; write the new records to the data file
20=HD                ; heater off
21=#WLT              ; wait until the sample is cool enough to lower
22=LD                ; sample down
23=#RS

[OSLS0]
; OSL with the spectrometer.
1=PS $0                 ; carousel to the sample position
2=#RS
3=LU                    ; sample up into the measurement position
4=#RS
5=ST $6 $4              ; heat to $6 at $4 per s
6=#RS
7=WT $5                 ; hold $5 s
8=#RS
9=IR SET $7             ; light power $7 %
10=%SPECT Set $12 $13   ; grating $12, centre wavelength $13 nm
11=%SPECT ArmOSL $2 $3
12=#INITGRAPH $3
13=OS $1 $2 $3          ; stimulate with $1 for $2 s in $3 channels ($11 s each)
14=#DATA
15=#ENDGRAPH
16=%SPECT Save OSL
17=#SAVE
18=#APPEND  ; write the new records to the data file
19=HD                   ; heater off
20=#WLT                 ; wait until the sample is cool enough to lower
21=LD                   ; sample down
22=#RS

[OSLS2]
; OSL with the spectrometer and dark channels before and after.
1=PS $0                 ; carousel to the sample position
2=#RS
3=LU                    ; sample up into the measurement position
4=#RS
5=ST $6 $4              ; heat to $6 at $4 per s
6=#RS
7=WT $5                 ; hold $5 s
8=#RS
9=IR SET $7             ; light power $7 %
10=%SPECT Set $12 $13   ; grating $12, centre wavelength $13 nm
11=%SPECT ArmOSL $2 $3
12=#INITGRAPH $3
13=OS $1 $2 $3 $8 $9    ; stimulate with $1 for $2 s in $3 channels, dark $8 before and $9 after
14=#DATA
15=#ENDGRAPH
16=%SPECT Save OSL
17=#SAVE
18=#APPEND  ; write the new records to the data file
19=HD                   ; heater off
20=#WLT                 ; wait until the sample is cool enough to lower
21=LD                   ; sample down
22=#RS

; ---- TRPOSL: $1 light, $2 s per accumulation, $3 channels before, $4 channels, $5 channels
;      on, $6 channels off, $7 accumulations, $8 temperature, $9 heating rate, $10 pause s,
;      $11 light power %.

[TRPOSL]
; Time-resolved pulsed OSL with accumulation.
1=PS $0                     ; carousel to the sample position
2=#RS
3=LU                        ; sample up into the measurement position
4=#RS
5=ST $8 $9                  ; heat to $8 at $9 per s
6=#RS
7=WT $10                    ; pause $10 s
8=#RS
9=IR SET $11                ; light power $11 %
10=#INITGRAPH $4
11=PU $1 $2 $4 $3 $5 $6 $7  ; pulses of $1: $2 s, $4 channels ($3 before, $5 on, $6 off), $7 times
12=#DATA
13=#ENDGRAPH
14=#SAVE
15=#APPEND  ; write the new records to the data file
16=HD                       ; heater off
17=#WLT                     ; wait until the sample is cool enough to lower
18=LD                       ; sample down
19=#RS

; ---- LM-OSL: $1 light with R (ramped), $2 ramp time s, $3 channels, $4 start power %,
;      $5 end power %, $6 heating rate, $7 temperature, $8 hold s.

[RAMPOSL]
; Linearly modulated OSL: the light power ramps from $4 to $5 % over $2 s.
1=PS $0           ; carousel to the sample position
2=#RS
3=LU              ; sample up into the measurement position
4=#RS
5=ST $7 $6        ; heat to $7 at $6 per s
6=#RS
7=WT $8           ; hold $8 s
8=#RS
9=IR RAMP $4 $5   ; power ramp $4 to $5 %
10=#INITGRAPH $3
11=OS $1 $2 $3    ; ramped stimulation for $2 s in $3 channels
12=#DATA
13=#ENDGRAPH
14=#SAVE
15=#APPEND  ; write the new records to the data file
16=HD             ; heater off
17=#WLT           ; wait until the sample is cool enough to lower
18=LD             ; sample down
19=#RS

; ---- POSL: $1 light, $2 stimulation time s, $3 all channels, $4 channels before, $5 channels
;      after, $6 heating rate, $7 hold s, $8 temperature, $9 light power %, $10/$11 on-time
;      mantissa/exponent, $12/$13 off-time mantissa/exponent, $14 gating, $15/$16 gate-delay
;      indices.

[POSL]
; Pulsed OSL with the pulse board of the classic head.
1=PS $0                              ; carousel to the sample position
2=#RS
3=LU                                 ; sample up into the measurement position
4=#RS
5=ST $8 $6                           ; heat to $8 at $6 per s
6=#RS
7=WT $7                              ; hold $7 s
8=#RS
9=PC $9 $10 $11 $12 $13 $14 $15 $16  ; pulse set-up: power, on, off, gating, gate delays
10=#INITGRAPH $3
11=PO $1 $2 $3 $4 $5                 ; pulsed stimulation for $2 s in $3 channels
12=#DATA
13=#ENDGRAPH
14=#SAVE
15=#APPEND  ; write the new records to the data file
16=HD                                ; heater off
17=#WLT                              ; wait until the sample is cool enough to lower
18=LD                                ; sample down
19=#RS

[POSL-CB]
; Pulsed OSL with the automated head: $10 period, $11 on-time, $12 gate start,
; $13 gate end (s), set on the head's driver board.
1=PS $0                    ; carousel to the sample position
2=#RS
3=LU                       ; sample up into the measurement position
4=#RS
5=ST $8 $6                 ; heat to $8 at $6 per s
6=#RS
7=WT $7                    ; hold $7 s
8=#RS
9=SP 29 0 $10 $11 $12 $13  ; pulse set-up on the head board
10=IR SET $9               ; light power $9 %
11=#INITGRAPH $3
12=PO $1 $2 $3 $4 $5       ; pulsed stimulation for $2 s in $3 channels
13=#DATA
14=#ENDGRAPH
15=#SAVE
16=#APPEND  ; write the new records to the data file
17=HD                      ; heater off
18=#WLT                    ; wait until the sample is cool enough to lower
19=LD                      ; sample down
20=#RS

; ---- SG OSL: $1 first grain, $2 last grain, $3 s per grain, $4 channels per grain, $5
;      heating rate, $6 temperature, $7 hold s, $8 laser power %, $9 channels before, $10
;      channels after, $11 channels with the laser, $12 laser (G green, A IR).

[SGOSL]
; Single-grain OSL, grain by grain.
1=PS $0                             ; carousel to the sample position
2=#RS
3=LU                                ; sample up into the measurement position
4=#RS
5=ST $6 $5                          ; heat to $6 at $5 per s
6=#RS
7=WT $7                             ; hold $7 s
8=#RS
9=LA SET $8                         ; green laser power $8 %
10=LI SET $8                        ; IR laser power $8 %
11=#LOOP $1 $2                      ; every grain from $1 to $2
12=#SG #LOOPCOUNT $12 $3 $4 $9 $10  ; to the grain, laser $12 for $3 s in $4 channels
13=#DATA
14=#SAVE
15=#APPEND  ; write the new records to the data file
16=#ENDLOOP
17=HD                               ; heater off
18=#WLT                             ; wait until the sample is cool enough to lower
19=LD                               ; sample down
20=#RS

[SGOSL2]
; Single-grain OSL after locating the disc at position $0.
1=PS $0                             ; carousel to the sample position
2=#RS
3=LU                                ; sample up into the measurement position
4=#RS
5=#FD $12 $0                        ; locate the single-grain disc
6=ST $6 $5                          ; heat to $6 at $5 per s
7=#RS
8=WT $7                             ; hold $7 s
9=#RS
10=LA SET $8                        ; green laser power $8 %
11=LI SET $8                        ; IR laser power $8 %
12=#LOOP $1 $2                      ; every grain from $1 to $2
13=#SG #LOOPCOUNT $12 $3 $4 $9 $10  ; to the grain, laser $12 for $3 s in $4 channels
14=#DATA
15=#SAVE
16=#APPEND  ; write the new records to the data file
17=#ENDLOOP
18=HD                               ; heater off
19=#WLT                             ; wait until the sample is cool enough to lower
20=LD                               ; sample down
21=#RS

; ---- SG LM-OSL: $1 laser (G, A), $2 s per grain, $3 channels, $4 start power %, $5 end power
;      %, $6 heating rate, $7 temperature, $8 hold s, $9 first grain, $10 last grain.

[SGLMOSL]
; Single-grain LM-OSL, grain by grain.
1=PS $0                       ; carousel to the sample position
2=#RS
3=LU                          ; sample up into the measurement position
4=#RS
5=ST $7 $6                    ; heat to $7 at $6 per s
6=#RS
7=WT $8                       ; hold $8 s
8=#RS
9=LA RAMP $4 $5               ; green laser ramp $4 to $5 %
10=LI RAMP $4 $5              ; IR laser ramp $4 to $5 %
11=#LOOP $9 $10               ; every grain from $9 to $10
12=#SGLM #LOOPCOUNT $1 $2 $3  ; to the grain, ramped laser $1 for $2 s in $3 channels
13=#DATA
14=#SAVE
15=#APPEND  ; write the new records to the data file
16=#ENDLOOP
17=HD                         ; heater off
18=#WLT                       ; wait until the sample is cool enough to lower
19=LD                         ; sample down
20=#RS


[XRF]
; XRF spectrum: $1 acquisition s, $2 channels, $3 tube kV, $4 tube current uA, $5 save the
; spectrum file (1/0), $6 gain.
1=PS $0                     ; carousel to the sample position
2=#RS
3=%XSPEC $1 $2 $3 $4 $5 $6
4=#SAVE                     ; store the spectrum (curve A)
5=#APPEND                   ; write the new records to the data file

; ---- Irradiation: $1 irradiation time s.

[IRRAD]
; Beta irradiation at position $0.
1=PS $0  ; carousel to the sample position
2=#RS
3=BI     ; beta source on
4=WT $1  ; irradiate $1 s
5=#RS
6=BC     ; beta source off

[IRRADA]
; Alpha irradiation at position $0 (ALPHAON has put the source in place).
1=PS $0  ; carousel to the sample position
2=#RS
3=WT $1  ; irradiate $1 s
4=#RS

[IRRADX]
; X-ray irradiation at position $0; $2 and $3 are the tube settings of the cell, $6 its
; warm-up time (used by XRAYON).
1=PS $0  ; carousel to the sample position
2=#RS
3=XI     ; tube on (already on after XRAYON)
4=WT $1  ; irradiate $1 s
5=#RS

[HOTBETA]
; Beta irradiation at an elevated temperature: $3 temperature, $4 hold s, $5 heating rate.
1=PS $0     ; carousel to the sample position
2=#RS
3=LU        ; sample up into the measurement position
4=#RS
5=ST $3 $5  ; heat to $3 at $5 per s
6=#RS
7=WT $4     ; hold $4 s
8=#RS
9=BI        ; beta source on
10=WT $1    ; irradiate $1 s
11=#RS
12=BC       ; beta source off
13=HD       ; heater off
14=#WLT     ; wait until the sample is cool enough to lower
15=LD       ; sample down
16=#RS

; ---- Illumination: $1 light, $2 time s, $3 power %, $4 temperature, $5 hold s, $6 rate.

[ILLUM]
; Illumination with an LED or laser source.
1=PS $0        ; carousel to the sample position
2=#RS
3=LU           ; sample up into the measurement position
4=#RS
5=ST $4 $6     ; heat to $4 at $6 per s
6=#RS
7=WT $5        ; hold $5 s
8=#RS
9=IR SET $3    ; light power $3 %
10=OS $1 $2 1  ; light $1 on for $2 s
11=#RS
12=HD          ; heater off
13=#WLT        ; wait until the sample is cool enough to lower
14=LD          ; sample down
15=#RS

[ILLUMB]
; Bleaching with the lamp ($1 = W) for $2 s.
1=PS $0     ; carousel to the sample position
2=#RS
3=LU        ; sample up into the measurement position
4=#RS
5=ST $4 $6  ; heat to $4 at $6 per s
6=#RS
7=WT $5     ; hold $5 s
8=#RS
9=LO        ; lamp on
10=SO       ; shutter open
11=WT $2    ; bleach $2 s
12=#RS
13=SC       ; shutter closed
14=LC       ; lamp off
15=HD       ; heater off
16=#WLT     ; wait until the sample is cool enough to lower
17=LD       ; sample down
18=#RS

; ---- Simple operations.

[PREHEAT]
; Preheat: $1 temperature, $2 heating rate per s, $3 hold s.
1=PS $0     ; carousel to the sample position
2=#RS
3=LU        ; sample up into the measurement position
4=#RS
5=ST $1 $2  ; heat to $1 at $2 per s
6=#RS
7=WT $3     ; hold $3 s
8=#RS
9=HD        ; heater off
10=#WLT     ; wait until the sample is cool enough to lower
11=LD       ; sample down
12=#RS

[SETTEMP]
; Heater set point $1; the heater stays on for the following cells.
1=ST $1  ; heater set point $1
2=#RS

[PAUSE]
; Pause of $1 s.
1=WT $1  ; wait $1 s
2=#RS

[PHOTO]
; Photograph of the sample at position $0.
1=PS $0  ; carousel to the sample position
2=#RS
3=%CAM   ; sample camera

[INITIALISATION]
; Before the first cell of a run: everything stopped, lift down, carousel to its reference.
1=CA   ; end any measurement
2=HD   ; heater off
3=LD   ; lift down
4=#RS
5=TR   ; carousel to its reference
6=#RS

[FINALISATION]
; After the last cell of a run: heater off, lift down, carousel to its reference.
1=HD    ; heater off
2=#WLT  ; wait until the sample is cool enough to lower
3=LD    ; lift down
4=#RS
5=TR    ; carousel to its reference
6=#RS
