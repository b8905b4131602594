import type { SVGProps } from "react";

export type IconProps = Omit<SVGProps<SVGSVGElement>, "children"> & {
  size?: 14 | 16 | 20 | 24;
};

type IconBaseProps = SVGProps<SVGSVGElement> & { size?: number };

export function IconBase({ size = 20, children, ...rest }: IconBaseProps) {
  return (
    <svg
      width={size}
      height={size}
      {...rest}
      viewBox="0 0 20 20"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.5}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {children}
    </svg>
  );
}

export function ChevronDownIcon(props: IconProps) {
  return (
    <IconBase {...props}>
      <path d="M5 7.5l5 5 5-5" />
    </IconBase>
  );
}

export function NetworkIcon(props: IconProps) {
  return (
    <IconBase {...props}>
      <circle cx="10" cy="4.5" r="2" />
      <circle cx="4.5" cy="15" r="2" />
      <circle cx="15.5" cy="15" r="2" />
      <path d="M9 6.3L5.5 13.2M11 6.3l3.5 6.9M6.5 15h7" />
    </IconBase>
  );
}

export function EyeIcon(props: IconProps) {
  return (
    <IconBase {...props}>
      <path d="M1.8 10S4.8 4.5 10 4.5 18.2 10 18.2 10 15.2 15.5 10 15.5 1.8 10 1.8 10z" />
      <circle cx="10" cy="10" r="2.5" />
    </IconBase>
  );
}

export function EyeOffIcon(props: IconProps) {
  return (
    <IconBase {...props}>
      <path d="M8.2 4.7A8 8 0 0 1 10 4.5c5.2 0 8.2 5.5 8.2 5.5a14 14 0 0 1-2.3 3M5.2 6.2A14 14 0 0 0 1.8 10S4.8 15.5 10 15.5a7.8 7.8 0 0 0 4.1-1.2" />
      <path d="M8.2 8.2a2.5 2.5 0 0 0 3.6 3.6" />
      <path d="M2.5 2.5l15 15" />
    </IconBase>
  );
}

export function CrownIcon(props: IconProps) {
  return (
    <IconBase {...props}>
      <path d="M3 14.5L2 6l4.5 3.5L10 4l3.5 5.5L18 6l-1 8.5z" />
      <path d="M3.5 17h13" />
    </IconBase>
  );
}

export function BookmarkIcon(props: IconProps) {
  return (
    <IconBase {...props}>
      <path d="M5 2.5h10a.5.5 0 0 1 .5.5v14.5L10 13.5l-5.5 4V3a.5.5 0 0 1 .5-.5z" />
    </IconBase>
  );
}
