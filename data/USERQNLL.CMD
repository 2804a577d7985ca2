; USERQNLL.CMD: the user-defined commands of the sequence, one section "UserDef<n>" per command
; number n. Each key holds one line, sent in key order; text after ";" is a comment. Lines
; beginning with "#" are host actions of the console, lines beginning with "%" drive an
; attachment, every other line goes to the controller (see TLQNLL.CMD for the commands).
; A command that stores a record ("#SAVE") writes it to the data file at once ("#APPEND").
;
; Placeholders, first parameter set:  $0 sample position, $1 channels, $2 low, $3 high,
;   $4 rate, $5 temperature, $6 hold s, $7 light, $8 light power %, $9 channels before,
;   $10 channels after.
; Second parameter set: $11 channels, $12 low, $13 high, $14 rate, $15 temperature, $16 hold s,
;   $17 light, $18 light power %, $19 channels before, $20 channels after.

[INFO]
Version=4
Revision=41

[UserDef0]
; OSL with the first set: heat to $5, hold $6 s, stimulate with $7 at $8 % for $3 s in $1
; channels with $9 dark channels before and $10 after.
1=PS $0                   ; carousel to the sample position
2=#RS
3=LU                      ; sample up into the measurement position
4=#RS
5=ST $5 $4                ; heat to $5 at $4 per s
6=#RS
7=WT $6                   ; hold $6 s
8=#RS
9=IR SET $8               ; light power $8 %
10=#INITGRAPH $1
11=OS $7 $3 $1 $9 $10     ; stimulate with $7 for $3 s in $1 channels
12=#DATA
13=#ENDGRAPH
14=#SAVE
15=#APPEND  ; write the new records to the data file
16=HD                     ; heater off
17=#WLT                   ; wait until the sample is cool enough to lower
18=LD                     ; sample down
19=#RS

[UserDef1]
; Two stimulations: the first set ($7 at $8 % for $3 s in $1 channels after a hold of $6 s at
; $5), then the second set ($17 at $18 % for $13 s in $11 channels after a hold of $16 s at
; $15), stored as one curve.
1=PS $0                   ; carousel to the sample position
2=#RS
3=LU                      ; sample up into the measurement position
4=#RS
5=ST $5 $4                ; heat to $5 at $4 per s
6=#RS
7=WT $6                   ; hold $6 s
8=#RS
9=IR SET $8               ; light power $8 %
10=OS $7 $3 $1 $9 $10     ; first stimulation
11=#DATA
12=ST $15 $14             ; heat to $15 at $14 per s
13=#RS
14=WT $16                 ; hold $16 s
15=#RS
16=IR SET $18             ; light power $18 %
17=OS $17 $13 $11 $19 $20 ; second stimulation
18=#DATB
19=#CONCAT                ; both stimulations in one curve
20=#SAVE
21=#APPEND  ; write the new records to the data file
22=HD                     ; heater off
23=#WLT                   ; wait until the sample is cool enough to lower
24=LD                     ; sample down
25=#RS
