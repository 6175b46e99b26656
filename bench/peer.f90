! The peer of make bench: the card reads and report-row writes of a design
! run, done with the compiler's formatted READ and WRITE, and nothing else.
!
!   peer DECK REPORT
!
! It reads a deck of the formula rain (run card (I5,4F5.0); for each
! subsystem the pipe count (I5), then two cards a pipe, (4I5,3F10.0) and
! (4F10.0)), works out each pipe's Manning capacity running full, and
! writes a report of the size and layout of nimbo's: a heading for each
! subsystem and one row a pipe in nimbo's row format. No levels are traced,
! no flows added up and no pipe is sized: this is the floor of what the
! compiler's formatted I/O costs for the job, not a second design program.
! The columns that come from the design are filled with values as plain:
! the sum of CA is the pipe's own, the peak time the inlet time plus the
! flow time, the flow that of the pipe's own catchment.
!
! Rows: 16 values (with a NEW diameter one standard step up, as a resized
! pipe shows) for three pipes in eight, 15 for the others, about the share
! of pipes nimbo resizes in the generated trees (38%).
!
! Exit status 0 when the whole deck was read and the report written, 2 on
! a bad command line, 1 when the deck or the report fails.
program peer
  implicit none
  integer, parameter :: din = 10, rout = 11
  character(len=4096) :: deck_name, report_name
  character(len=130), parameter :: stars = repeat('*', 130)
  integer :: nsub, isub, npipe, k, ios
  integer :: from, to, dia, length
  real :: retper, c1, c2, c3, elup, eldn, rn, area, coef, gl, gs
  real :: d, s, cap, ca, ti, tf, tp, rain, q, vel, cfac

  if (command_argument_count() /= 2) then
    write (0, '(A)') 'usage: peer DECK REPORT'
    flush (0)
    stop 2
  end if
  call get_command_argument(1, deck_name)
  call get_command_argument(2, report_name)

  open (din, file=trim(deck_name), status='old', action='read', form='formatted', iostat=ios)
  if (ios /= 0) call fail('cannot open the deck ' // trim(deck_name))
  open (rout, file=trim(report_name), status='replace', action='write', form='formatted', &
        iostat=ios)
  if (ios /= 0) call fail('cannot open the report ' // trim(report_name))

  read (din, '(I5,4F5.0)', iostat=ios) nsub, retper, c1, c2, c3
  if (ios /= 0) call fail('bad run card')
  if (c1 <= 0.0) call fail('the peer reads decks of the formula rain only')
  ! i = C1 * T**C2 / (t + C3) inches an hour, t the minutes to the peak.
  cfac = c1 * retper**c2

  do isub = 1, nsub
    read (din, '(I5)', iostat=ios) npipe
    if (ios /= 0) call fail('bad pipe count')
    write (rout, '(A)') char(12)
    write (rout, '(1X,A)') stars
    write (rout, '(40X,A)') 'ESTIMATE THE STORM RUNOFF BY RATIONAL METHOD'
    write (rout, '(49X,A,F4.0,A)') 'RETURN PERIOD = ', retper, ' YEARS'
    write (rout, '(49X,A,I4)') 'SUBSYSTEM NO.', isub
    write (rout, '(49X,A,I4)') 'TOTAL NO. OF NODES', npipe
    write (rout, '(1X,A)') stars
    write (rout, '(A)') ' MANHOLES    INVERT ELEVATIONS    PIPE     PIPE  CATCHMENT  RUNOFF' // &
      '  SUM CA   INLET   FLOW    PEAK    PIPE     PIPE     DIAMETER'
    write (rout, '(A)') ' FROM  TO       UP      DOWN     LENGTH   SLOPE    AREA      COEFF' // &
      '            TIME   TIME    TIME    FLOW  CAPACITY   ORIG    NEW'
    write (rout, '(A)') '               (FT)     (FT)      (FT)            (ACRES)         ' // &
      '           (MIN)  (MIN)   (MIN)   (CFS)    (CFS)    (IN)   (IN)'
    write (rout, '(1X,A)') stars
    do k = 1, npipe
      read (din, '(4I5,3F10.0)', iostat=ios) from, to, dia, length, elup, eldn, rn
      if (ios /= 0) call fail('bad first card of a pipe')
      read (din, '(4F10.0)', iostat=ios) area, coef, gl, gs
      if (ios /= 0) call fail('bad second card of a pipe')
      d = real(dia) / 12.0
      s = (elup - eldn) / real(length)
      cap = 0.464 / rn * d**2.667 * sqrt(max(s, 0.0))
      ca = area * coef
      ! Inlet time by the overland-flow formula of airfield drainage, the
      ! flow time at the full-pipe velocity.
      ti = 1.8 * (1.1 - coef) * sqrt(gl) / (100.0 * max(gs, 1e-4))**(1.0 / 3.0)
      vel = cap / (0.7854 * d * d)
      tf = real(length) / max(vel, 0.01) / 60.0
      tp = ti + tf
      rain = cfac / (tp + c3)
      q = ca * rain
      if (mod(k, 8) < 3) then
        write (rout, '(1X,2(1X,I3),F11.4,F10.4,F9.1,F8.4,F8.2,F11.2,F8.2,F8.2,F7.2,2F8.2,F10.2,2F7.0)') &
          from, to, elup, eldn, real(length), s, area, coef, ca, ti, tf, tp, q, cap, real(dia), &
          real(dia + 6)
      else
        write (rout, '(1X,2(1X,I3),F11.4,F10.4,F9.1,F8.4,F8.2,F11.2,F8.2,F8.2,F7.2,2F8.2,F10.2,2F7.0)') &
          from, to, elup, eldn, real(length), s, area, coef, ca, ti, tf, tp, q, cap, real(dia)
      end if
    end do
    write (rout, '(1X,A)') stars
  end do
  write (rout, '(A)') char(12)

  close (rout, iostat=ios)
  if (ios /= 0) call fail('cannot close the report')
  close (din)

contains

  subroutine fail(why)
    character(len=*), intent(in) :: why
    write (0, '(A)') 'peer: ' // why
    flush (0)
    stop 1
  end subroutine fail

end program peer
